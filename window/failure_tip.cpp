#include "failure_tip.h"

#include <QRegularExpression>
#include <QStringList>
#include <algorithm>
#include <optional>

#include "base_addresses.h"
#include "config_file.h"
#include "hex.h"

namespace window {
namespace {

QString Hex(std::uint16_t address) {
  return QString::fromStdString(velmora::Hex(address));
}

// Marks up escaped text so that no line breaks inside it: <nobr> keeps its
// spaces, and a word joiner after each hyphen and slash keeps "--lpt1" and
// a path whole, where the line breaker would otherwise break after them.
QString NoBreak(QString html) {
  html.replace(u'-', QStringLiteral("-\u2060")).replace(u'/', QStringLiteral("/\u2060"));
  return QStringLiteral("<nobr>%1</nobr>").arg(html);
}

// The library's sentences give their commands in parentheses, "(sudo
// modprobe parport_pc ppdev)", and name files by absolute paths
// ("/proc/sys/dev/parport"): neither is broken across lines.
QString MessageHtml(const std::string& message) {
  static const QRegularExpression whole(
      QStringLiteral(R"(\((sudo [^()]*)\)|(?<![\w~.])(/[\w.\-/]*\w))"));
  const QString text = QString::fromStdString(message).toHtmlEscaped();
  QString html;
  qsizetype done = 0;
  for (const QRegularExpressionMatch& match : whole.globalMatch(text)) {
    const int group = match.capturedStart(1) >= 0 ? 1 : 2;
    html += text.mid(done, match.capturedStart(group) - done) + NoBreak(match.captured(group));
    done = match.capturedEnd(group);
  }
  return html + text.mid(done);
}

// The first kernel port that no radio has yet.
std::optional<std::uint16_t> OtherPort(const velmora::Result<std::vector<std::uint16_t>>& bases,
                                       const velmora::BaseAddresses& addresses) {
  if (!bases) {
    return std::nullopt;
  }
  for (const std::uint16_t base : *bases) {
    if (base != 0 && std::find(addresses.begin(), addresses.end(), base) == addresses.end()) {
      return base;
    }
  }
  return std::nullopt;
}

}  // namespace

QString FailureTip(const std::string& message, const velmora::Result<std::string>& ports,
                   const velmora::Result<std::vector<std::uint16_t>>& bases,
                   const velmora::BaseAddresses& addresses, std::uint16_t selected,
                   const std::array<QString, 3>& config_files, const QFont& font) {
  QString html = QStringLiteral("<p>%1</p>").arg(MessageHtml(message));

  QStringList lines;
  if (ports) {
    lines = QString::fromStdString(*ports).split(u'\n');
    while (!lines.isEmpty() && lines.last().trimmed().isEmpty()) {
      lines.removeLast();
    }
  }
  if (!lines.isEmpty()) {
    // Kept as the library laid them out: its columns line up and its
    // commands stay whole.
    html += QStringLiteral("<p style=\"white-space:pre\">%1</p>")
                .arg(lines.join(u'\n').toHtmlEscaped());
  }

  const auto radio = static_cast<std::size_t>(
      std::find(addresses.begin(), addresses.end(), selected) - addresses.begin());
  const std::size_t shown = radio < addresses.size() ? radio : 0;
  const QString key = QString::fromLatin1(velmora::kPortKeys[shown]);
  const std::optional<std::uint16_t> other = OtherPort(bases, addresses);
  const QString address = Hex(other.value_or(0xDC00));
  const QString how =
      QStringLiteral("start with %1, or set %2 in %3.")
          .arg(NoBreak(QStringLiteral("--%1 %2").arg(key, address)), key,
               NoBreak(QString::fromStdString(config::ShownPath(config_files[shown].toStdString()))
                           .toHtmlEscaped()));
  html += other ? QStringLiteral("<p>To use the port at %1: %2</p>").arg(address, how)
                : QStringLiteral(
                      "<p>For a port at another address, such as a PCI card's at "
                      "%1: %2</p>")
                      .arg(address, how);

  return QStringLiteral("<div style=\"font-family:'%1'; font-size:%2pt\">%3</div>")
      .arg(font.family().toHtmlEscaped(), QString::number(font.pointSizeF()), html);
}

}  // namespace window
