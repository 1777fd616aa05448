#pragma once
// The result window: one plain-text document per tab, with file, edit and format actions.
//
// The actions, menus, tool bars and combo boxes carry object names ("fileSave", "textBold",
// "fileActionsToolBar", "sizeCombo", ...) so that tests can reach them with findChild.

#include <QHash>
#include <QMainWindow>
#include <QString>
#include <optional>
#include <string>

class QAction;
class QActionGroup;
class QColor;
class QComboBox;
class QFont;
class QMenu;
class QTabWidget;
class QTextEdit;
class QToolBar;

namespace varrow {

struct RunParameters;
struct RunResults;

class TextEdit : public QMainWindow {
  Q_OBJECT

 public:
  // fileList holds paths separated by line feeds; the first count sections are opened when
  // 1 <= count <= 9, none otherwise. Sections are used as they are: a carriage return before a
  // line feed stays part of the path, and empty or missing sections open nothing.
  TextEdit(QWidget* parent, const char* name, const QString& fileList, int count);
  ~TextEdit() override;

  // Opens the file at path into a new tab labelled with its file name and makes it current.
  // Does nothing when no file exists there. A file that exists but cannot be read leaves an
  // empty tab with no file path.
  void openDocument(const QString& path);

  // The editor of the current tab, or nullptr when no tab is open.
  QTextEdit* activeEditor() const;

  // The path a document is saved to, or nothing for a document that has none yet.
  std::optional<QString> filePath(const QTextEdit* editor) const;

  // Adds a tab "Plot" after the others with charts of a successful run's results (PlotView);
  // the current tab stays current. The page is no editor, so while it is current the file, edit
  // and format actions find no document and do nothing. Returns the page. With the run's
  // population file, the page can compare methods and plan the sample size; each comparison opens
  // as a tab "Comparison" and each plan as a tab "Sample size", which becomes current.
  QWidget* addPlotTab(const RunResults& results, const RunParameters& parameters,
                      const QString& inputPath = QString());

 private slots:
  // File actions (file_actions.cpp).
  void fileNew();
  void fileOpen();
  void fileSave();
  void fileSaveAs();
  void filePrint();
  void fileClose();
  void fileExit();

  // Edit actions (edit_actions.cpp).
  void editUndo();
  void editRedo();
  void editCut();
  void editCopy();
  void editCopyF();
  void editPaste();
  void editSelectAll();

  // Format actions (format_actions.cpp).
  void textBold();
  void textUnderline();
  void textItalic();
  void textFamily(const QString& family);
  void textSize(const QString& size);
  void textStyle(int index);
  void textColor();
  void textAlign(QAction* action);

  // Bring the format tools in step with the current editor; they never change the text.
  void fontChanged(const QFont& font);
  void colorChanged(const QColor& color);
  void alignmentChanged(int alignment);
  void editorChanged(QWidget* page);

 private:
  void createFileActions();
  void createEditActions();
  void createFormatActions();
  // The pieces of the Format menu and tool bar, in their order there.
  void createFormatCombos(QToolBar* toolBar);
  void createCharacterActions(QToolBar* toolBar, QMenu* menu);
  void createAlignActions(QToolBar* toolBar, QMenu* menu);
  void createColorAction(QToolBar* toolBar, QMenu* menu);

  // Routes the editor's cursor notifications to fontChanged, colorChanged and alignmentChanged.
  void connectEditor(QTextEdit* editor);
  // Adds an empty "noname" document as the current tab, as New does.
  QTextEdit* newDocument();
  // Writes the editor's plain text to path. On failure tells the user and returns false.
  bool writeDocument(const QTextEdit* editor, const QString& path);
  // The modal notice of Copy to a New File.
  void showInformation(const QString& text);
  // Fills the Color action's 16 x 16 swatch.
  void showSwatch(const QColor& color);

  QAction* boldAction = nullptr;
  QAction* underlineAction = nullptr;
  QAction* italicAction = nullptr;
  QAction* colorAction = nullptr;
  QAction* alignLeftAction = nullptr;
  QAction* alignCenterAction = nullptr;
  QAction* alignRightAction = nullptr;
  QAction* alignJustifyAction = nullptr;
  QComboBox* styleCombo = nullptr;
  QComboBox* familyCombo = nullptr;
  QComboBox* sizeCombo = nullptr;
  QTabWidget* tabs = nullptr;
  // The file of each document that has one. Keys are not owned; fileClose drops an editor's
  // entry before destroying it.
  QHash<const QTextEdit*, QString> fileNames;
};

}  // namespace varrow
