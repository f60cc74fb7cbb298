/*
 * Reduces lists of figures to a median, a quantile or a range and turns them into text; each
 * quantile sorts its own copy, so the caller's order stays.
 */
#include "statistics.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace bench {

double Quantile(std::vector<double> values, double q) {
  if (values.empty()) {
    return NAN;
  }
  std::sort(values.begin(), values.end());
  if (q == 0.5) {
    const std::size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
  }
  // The rank counts from 1: for q = 0.9 and 12 values, ceil(10.8) is 11, so index 10 is taken. For
  // q = 0 the clamp raises rank 0 to 1, the smallest value.
  const auto rank = static_cast<std::size_t>(std::ceil(q * static_cast<double>(values.size())));
  return values[std::clamp<std::size_t>(rank, 1, values.size()) - 1];
}

double Median(const std::vector<double>& values) {
  return Quantile(values, 0.5);
}

std::string Format(const char* format, double value) {
  char text[64];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

std::string Spread(const std::vector<double>& values, const char* format) {
  if (values.empty()) {
    return "—";
  }
  return Format(format, Median(values)) + " [" + Format(format, Quantile(values, 0.0)) + "–" +
         Format(format, *std::max_element(values.begin(), values.end())) + "]";
}

}  // namespace bench
