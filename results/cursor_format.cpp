/*
 * Resolves what an editor displays for a character format: the format's set font properties over
 * the document's default font, and its foreground colour or else the palette's text colour.
 */
#include "results/cursor_format.h"

#include <QBrush>
#include <QPalette>
#include <QTextCharFormat>
#include <QTextDocument>
#include <QTextEdit>

namespace varrow {

QFont formatFont(const QTextEdit& editor, const QTextCharFormat& format) {
  return format.font().resolve(editor.document()->defaultFont());
}

QColor formatColor(const QTextEdit& editor, const QTextCharFormat& format) {
  if (format.hasProperty(QTextFormat::ForegroundBrush)) return format.foreground().color();
  return editor.palette().color(QPalette::Text);
}

}  // namespace varrow
