#pragma once
// What the format tools show for a position in an editor. A character format only holds the
// properties set on that text; everything else comes from the editor's own font and palette.

#include <QColor>
#include <QFont>

class QTextCharFormat;
class QTextEdit;

namespace varrow {

// The font of text in format inside editor, unset properties taken from the editor's font.
QFont formatFont(const QTextEdit& editor, const QTextCharFormat& format);
// The colour of text in format inside editor; the editor's text colour when none is set.
QColor formatColor(const QTextEdit& editor, const QTextCharFormat& format);

}  // namespace varrow
