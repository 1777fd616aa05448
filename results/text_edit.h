#pragma once
// The result window: one plain-text document per tab, with file, edit and format actions.

#include <QMainWindow>
#include <QString>

namespace varrow {

class TextEdit : public QMainWindow {
  Q_OBJECT

 public:
  // fileList holds paths separated by line feeds; the first count sections are opened when
  // 1 <= count <= 9, none otherwise.
  TextEdit(QWidget* parent, const char* name, const QString& fileList, int count);
};

}  // namespace varrow
