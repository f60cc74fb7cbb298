// A rich-text tooltip as a reader sees it, for comparing with text.
#pragma once

#include <QString>
#include <QStringList>
#include <QTextDocument>

namespace testing_support {

// The tooltip `html` as plain text, a paragraph a line, without the word
// joiners that keep its commands whole.
inline QStringList TooltipParagraphs(const QString& html) {
  QTextDocument tip;
  tip.setHtml(html);
  return tip.toPlainText().remove(QChar(0x2060)).split(u'\n');
}

}  // namespace testing_support
