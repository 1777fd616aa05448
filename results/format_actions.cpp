// The "F&ormat" menu and the "Format Actions" tool bar, and keeping them in step with the cursor.

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QColor>
#include <QColorDialog>
#include <QComboBox>
#include <QFont>
#include <QFontDatabase>
#include <QIcon>
#include <QMenu>
#include <QMenuBar>
#include <QPixmap>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextList>
#include <QTextListFormat>
#include <QToolBar>

#include "results/action_helpers.h"
#include "results/cursor_format.h"
#include "results/icons.h"
#include "results/text_edit.h"

namespace varrow {

namespace {

// Item data of the paragraph-style box; ListStyleUndefined stands for a normal paragraph.
constexpr QTextListFormat::Style kStandardParagraph = QTextListFormat::ListStyleUndefined;

// Pairs a style-box label with the list style that is stored as that item's data.
struct ParagraphStyle {
  const char* label;
  QTextListFormat::Style style;
};

// The array's order is the box's row order, so row 0 is the normal paragraph.
constexpr ParagraphStyle kParagraphStyles[] = {
    {"Standard", kStandardParagraph},
    {"Bullet List (Disc)", QTextListFormat::ListDisc},
    {"Bullet List (Circle)", QTextListFormat::ListCircle},
    {"Bullet List (Square)", QTextListFormat::ListSquare},
    {"Ordered List (Decimal)", QTextListFormat::ListDecimal},
    {"Ordered List (Alpha lower)", QTextListFormat::ListLowerAlpha},
    {"Ordered List (Alpha upper)", QTextListFormat::ListUpperAlpha},
};

// Applies style to every paragraph that cursor's selection touches (or the one it is in).
void applyParagraphStyle(QTextCursor cursor, QTextListFormat::Style style) {
  // The edit block makes the whole restyling a single undo step.
  cursor.beginEditBlock();
  if (style == kStandardParagraph) {
    QTextDocument* document = cursor.document();
    // The loop below runs from the block holding the selection start through the block holding its
    // end, inclusive. With no selection both ends lie in the cursor's block, so exactly one
    // paragraph changes.
    const QTextBlock last = document->findBlock(cursor.selectionEnd());
    for (QTextBlock block = document->findBlock(cursor.selectionStart()); block.isValid(); block = block.next()) {
      // Takes the paragraph out of its list but keeps its text. The indent is then reset to 0 so
      // the paragraph returns to the margin.
      if (QTextList* list = block.textList()) list->remove(block);
      QTextCursor blockCursor(block);
      QTextBlockFormat format = blockCursor.blockFormat();
      format.setIndent(0);
      blockCursor.setBlockFormat(format);
      if (block == last) break;
    }
  } else {
    QTextListFormat format;
    format.setStyle(style);
    // createList gathers every block in the selection, or the cursor's block alone, into one new
    // list of this style.
    cursor.createList(format);
  }
  cursor.endEditBlock();
}

}  // namespace

// The order of the calls below fixes the order of controls in both the tool bar and the menu; the
// three combo boxes go only into the tool bar.
void TextEdit::createFormatActions() {
  // The format tools do not fit beside the others in a 600 pixel window; give them their own row
  // rather than hiding most of them behind the extension button.
  addToolBarBreak();
  QToolBar* toolBar = addToolBar(QStringLiteral("Format Actions"));
  toolBar->setObjectName(QStringLiteral("formatActionsToolBar"));
  QMenu* menu = menuBar()->addMenu(trTextEdit(QT_TRANSLATE_NOOP("TextEdit", "F&ormat")));
  menu->setObjectName(QStringLiteral("formatMenu"));
  createFormatCombos(toolBar);
  createCharacterActions(toolBar, menu);
  menu->addSeparator();
  createAlignActions(toolBar, menu);
  menu->addSeparator();
  createColorAction(toolBar, menu);
}

void TextEdit::createFormatCombos(QToolBar* toolBar) {
  styleCombo = new QComboBox(toolBar);
  styleCombo->setObjectName(QStringLiteral("styleCombo"));
  styleCombo->setEditable(false);
  for (const ParagraphStyle& entry : kParagraphStyles) {
    // The style is stored as an int, and textStyle casts the item data back to
    // QTextListFormat::Style.
    styleCombo->addItem(QString::fromLatin1(entry.label), int(entry.style));
  }
  // Narrower than its longest entry, so that the whole tool bar fits the window's width.
  styleCombo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  // Eleven characters wide, so longer labels such as "Ordered List (Alpha upper)" are cut short in
  // the closed box.
  styleCombo->setMinimumContentsLength(11);
  toolBar->addWidget(styleCombo);
  // activated fires only when the user picks an item, not when code sets the index.
  connect(styleCombo, &QComboBox::activated, this, &TextEdit::textStyle);

  familyCombo = new QComboBox(toolBar);
  familyCombo->setObjectName(QStringLiteral("familyCombo"));
  // Because the box is editable, textActivated also delivers a typed name, which is passed to the
  // editor as it stands.
  familyCombo->setEditable(true);
  familyCombo->addItems(QFontDatabase::families());
  familyCombo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  familyCombo->setMinimumContentsLength(9);
  toolBar->addWidget(familyCombo);
  connect(familyCombo, &QComboBox::textActivated, this, &TextEdit::textFamily);
  // Shows the application font until an editor reports its own font through fontChanged.
  familyCombo->setEditText(QApplication::font().family());

  sizeCombo = new QComboBox(toolBar);
  sizeCombo->setObjectName(QStringLiteral("sizeCombo"));
  sizeCombo->setEditable(true);
  // Lists the standard point sizes. Any typed value goes through the number check in textSize.
  for (int size : QFontDatabase::standardSizes()) sizeCombo->addItem(QString::number(size));
  toolBar->addWidget(sizeCombo);
  connect(sizeCombo, &QComboBox::textActivated, this, &TextEdit::textSize);
  sizeCombo->setEditText(QString::number(QApplication::font().pointSize()));
}

void TextEdit::createCharacterActions(QToolBar* toolBar, QMenu* menu) {
  boldAction = makeAction(this, "textBold", QT_TRANSLATE_NOOP("TextEdit", "&Bold"), QT_TRANSLATE_NOOP("TextEdit", "Bold"),
                          Qt::CTRL | Qt::Key_B, icons::textBold);
  italicAction = makeAction(this, "textItalic", QT_TRANSLATE_NOOP("TextEdit", "&Italic"),
                            QT_TRANSLATE_NOOP("TextEdit", "Italic"), Qt::CTRL | Qt::Key_I, icons::textItalic);
  underlineAction = makeAction(this, "textUnderline", QT_TRANSLATE_NOOP("TextEdit", "&Underline"),
                               QT_TRANSLATE_NOOP("TextEdit", "Underline"), Qt::CTRL | Qt::Key_U, icons::textUnder);
  connect(boldAction, &QAction::triggered, this, &TextEdit::textBold);
  connect(italicAction, &QAction::triggered, this, &TextEdit::textItalic);
  connect(underlineAction, &QAction::triggered, this, &TextEdit::textUnderline);
  // Checkable, so that a click toggles the check before triggered is emitted, and the slots read
  // the new state from isChecked.
  for (QAction* action : {boldAction, italicAction, underlineAction}) {
    toolBar->addAction(action);
    menu->addAction(action);
    action->setCheckable(true);
  }
}

void TextEdit::createAlignActions(QToolBar* toolBar, QMenu* menu) {
  // Connected through triggered, which user activation fires but setChecked from the
  // alignmentChanged bookkeeping does not.
  auto* alignGroup = new QActionGroup(this);
  alignGroup->setObjectName(QStringLiteral("alignGroup"));
  // Exclusive: checking one alignment unchecks the other three, whether the user clicks or
  // alignmentChanged calls setChecked.
  alignGroup->setExclusive(true);
  connect(alignGroup, &QActionGroup::triggered, this, &TextEdit::textAlign);
  // textAlign tells the four actions apart only by comparing the action it receives with these
  // members.
  alignLeftAction = makeAction(alignGroup, "textLeft", QT_TRANSLATE_NOOP("TextEdit", "&Left"),
                               QT_TRANSLATE_NOOP("TextEdit", "Left"), Qt::CTRL | Qt::Key_L, icons::textLeft);
  alignCenterAction = makeAction(alignGroup, "textCenter", QT_TRANSLATE_NOOP("TextEdit", "C&enter"),
                                 QT_TRANSLATE_NOOP("TextEdit", "Center"), Qt::CTRL | Qt::Key_E, icons::textCenter);
  alignRightAction = makeAction(alignGroup, "textRight", QT_TRANSLATE_NOOP("TextEdit", "&Right"),
                                QT_TRANSLATE_NOOP("TextEdit", "Right"), Qt::CTRL | Qt::Key_R, icons::textRight);
  alignJustifyAction = makeAction(alignGroup, "textjustify", QT_TRANSLATE_NOOP("TextEdit", "&Justify"),
                                  QT_TRANSLATE_NOOP("TextEdit", "Justify"), Qt::CTRL | Qt::Key_J, icons::textJustify);
  for (QAction* action : {alignLeftAction, alignCenterAction, alignRightAction, alignJustifyAction}) {
    toolBar->addAction(action);
    menu->addAction(action);
    action->setCheckable(true);
  }
}

void TextEdit::createColorAction(QToolBar* toolBar, QMenu* menu) {
  colorAction = makeAction(this, "textColor", QT_TRANSLATE_NOOP("TextEdit", "&Color..."),
                           QT_TRANSLATE_NOOP("TextEdit", "Color"));
  // Sets an initial black swatch before any editor has reported a color.
  showSwatch(Qt::black);
  connect(colorAction, &QAction::triggered, this, &TextEdit::textColor);
  toolBar->addAction(colorAction);
  menu->addAction(colorAction);
}

void TextEdit::textBold() {
  // Bold sets QFont::Bold and unbold sets QFont::Normal, so an in-between weight is not kept.
  if (QTextEdit* editor = activeEditor()) editor->setFontWeight(boldAction->isChecked() ? QFont::Bold : QFont::Normal);
}

void TextEdit::textUnderline() {
  if (QTextEdit* editor = activeEditor()) editor->setFontUnderline(underlineAction->isChecked());
}

void TextEdit::textItalic() {
  if (QTextEdit* editor = activeEditor()) editor->setFontItalic(italicAction->isChecked());
}

void TextEdit::textFamily(const QString& family) {
  QTextEdit* editor = activeEditor();
  if (editor == nullptr) return;
  editor->setFontFamily(family);
  editor->viewport()->setFocus();
}

void TextEdit::textSize(const QString& size) {
  QTextEdit* editor = activeEditor();
  if (editor == nullptr) return;
  bool isNumber = false;
  const int points = size.toInt(&isNumber, 10);
  // Input such as "abc", "0" or "-5" is ignored, and "12" sets 12 points. Focus returns to the
  // text either way.
  if (isNumber && points > 0) editor->setFontPointSize(points);
  editor->viewport()->setFocus();
}

void TextEdit::textStyle(int index) {
  QTextEdit* editor = activeEditor();
  if (editor == nullptr) return;
  const QVariant style = styleCombo->itemData(index);
  // An index out of range gives an invalid QVariant, and then nothing is applied.
  if (style.isValid()) applyParagraphStyle(editor->textCursor(), QTextListFormat::Style(style.toInt()));
  editor->viewport()->setFocus();
}

void TextEdit::textColor() {
  QTextEdit* editor = activeEditor();
  if (editor == nullptr) return;
  // The dialog opens on the color at the cursor. Cancelling returns an invalid color, which leaves
  // both the text and the swatch unchanged.
  const QColor color = QColorDialog::getColor(formatColor(*editor, editor->textCursor().charFormat()), this);
  if (!color.isValid()) return;
  editor->setTextColor(color);
  showSwatch(color);
}

// An action that matches none of the four members is ignored.
void TextEdit::textAlign(QAction* action) {
  QTextEdit* editor = activeEditor();
  if (editor == nullptr) return;
  if (action == alignLeftAction) {
    editor->setAlignment(Qt::AlignLeft);
  } else if (action == alignCenterAction) {
    editor->setAlignment(Qt::AlignHCenter);
  } else if (action == alignRightAction) {
    editor->setAlignment(Qt::AlignRight);
  } else if (action == alignJustifyAction) {
    editor->setAlignment(Qt::AlignJustify);
  }
}

void TextEdit::fontChanged(const QFont& font) {
  // Called with the cursor's font; it only mirrors that font in the controls and changes no text.
  familyCombo->setEditText(font.family());
  sizeCombo->setEditText(QString::number(font.pointSize()));
  // Any weight above normal counts as bold here, DemiBold and Medium included.
  boldAction->setChecked(font.weight() > QFont::Normal);
  italicAction->setChecked(font.italic());
  underlineAction->setChecked(font.underline());
}

void TextEdit::colorChanged(const QColor& color) { showSwatch(color); }

void TextEdit::alignmentChanged(int alignment) {
  // Bits are tested in order, so the first match wins. For example, AlignRight|AlignVCenter is
  // 0x82, which fails the left test, fails the centre test and checks Right. A value of 0 counts
  // as left.
  if (alignment == 0 || (alignment & Qt::AlignLeft) != 0) {
    alignLeftAction->setChecked(true);
  } else if ((alignment & Qt::AlignHCenter) != 0) {
    alignCenterAction->setChecked(true);
  } else if ((alignment & Qt::AlignRight) != 0) {
    alignRightAction->setChecked(true);
  } else if ((alignment & Qt::AlignJustify) != 0) {
    alignJustifyAction->setChecked(true);
  }
}

// The page argument is unused; the controls are refilled from the active editor's cursor format
// and alignment. With no editor, the controls keep what they showed.
void TextEdit::editorChanged(QWidget* /*page*/) {
  QTextEdit* editor = activeEditor();
  if (editor == nullptr) return;
  const QTextCharFormat format = editor->textCursor().charFormat();
  fontChanged(formatFont(*editor, format));
  colorChanged(formatColor(*editor, format));
  alignmentChanged(int(editor->alignment()));
}

void TextEdit::showSwatch(const QColor& color) {
  // The swatch is a 16 by 16 pixmap filled with the color, used as the Color action's icon.
  QPixmap swatch(16, 16);
  swatch.fill(color);
  colorAction->setIcon(QIcon(swatch));
}

}  // namespace varrow
