/*
 * Binds each exported icon constant to the XPM array from its included file. The action builders
 * can then pass images through varrow::icons without including the XPM data themselves. Each
 * constant is a const pointer to the array's rows.
 */
#include "results/icons.h"

#include "results/icons/editcopy.xpm"
#include "results/icons/editcut.xpm"
#include "results/icons/editpaste.xpm"
#include "results/icons/editredo.xpm"
#include "results/icons/editundo.xpm"
#include "results/icons/filenew.xpm"
#include "results/icons/fileopen.xpm"
#include "results/icons/fileprint.xpm"
#include "results/icons/filesave.xpm"
#include "results/icons/textbold.xpm"
#include "results/icons/textcenter.xpm"
#include "results/icons/textitalic.xpm"
#include "results/icons/textjustify.xpm"
#include "results/icons/textleft.xpm"
#include "results/icons/textright.xpm"
#include "results/icons/textunder.xpm"

namespace varrow::icons {

// These are initialised from arrays defined in this translation unit; code that reads them during
// static initialisation in another unit may see them unset.
const char* const* const fileNew = filenew_xpm;
const char* const* const fileOpen = fileopen_xpm;
const char* const* const fileSave = filesave_xpm;
const char* const* const filePrint = fileprint_xpm;
const char* const* const editUndo = editundo_xpm;
const char* const* const editRedo = editredo_xpm;
const char* const* const editCopy = editcopy_xpm;
const char* const* const editCut = editcut_xpm;
const char* const* const editPaste = editpaste_xpm;
const char* const* const textBold = textbold_xpm;
const char* const* const textItalic = textitalic_xpm;
const char* const* const textUnder = textunder_xpm;
const char* const* const textLeft = textleft_xpm;
const char* const* const textCenter = textcenter_xpm;
const char* const* const textRight = textright_xpm;
const char* const* const textJustify = textjustify_xpm;

}  // namespace varrow::icons
