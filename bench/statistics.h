// Medians, quantiles and ranges of measured figures, and their text.
#pragma once

#include <string>
#include <vector>

namespace bench {

// The median for 0.5 (the mean of the middle two of an even count), the
// nearest rank otherwise; NAN for no values.
double Quantile(std::vector<double> values, double q);

double Median(const std::vector<double>& values);

// `value` through a printf format.
std::string Format(const char* format, double value);

// "12.3 [11.0–14.2]": median and the range; "—" for no values.
std::string Spread(const std::vector<double>& values, const char* format = "%.1f");

}  // namespace bench
