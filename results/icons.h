#pragma once
// The action icons, as XPM data compiled into the program. The same images are registered by
// name under ":/images/" (see image_collection.h).

namespace varrow::icons {

extern const char* const* const fileNew;      // 22 x 22, a blank page
extern const char* const* const fileOpen;     // 16 x 13, an open folder
extern const char* const* const fileSave;     // 14 x 14, a floppy disk
extern const char* const* const filePrint;    // 16 x 14, a printer
extern const char* const* const editUndo;     // 22 x 22, an arrow turning back to the left
extern const char* const* const editRedo;     // 22 x 22, the same arrow mirrored
extern const char* const* const editCopy;     // 22 x 22, two overlapping pages
extern const char* const* const editCut;      // 22 x 22, scissors
extern const char* const* const editPaste;    // 22 x 22, a clipboard
extern const char* const* const textBold;     // 22 x 22 glyphs, black on transparent
extern const char* const* const textItalic;
extern const char* const* const textUnder;
extern const char* const* const textLeft;
extern const char* const* const textCenter;
extern const char* const* const textRight;
extern const char* const* const textJustify;

}  // namespace varrow::icons
