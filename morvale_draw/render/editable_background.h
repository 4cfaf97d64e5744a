#pragma once

#include "core/draw_object.h"
#include "raster/raster.h"

// The picture and marks a file that keeps its marks editable stores, made
// so that it never holds what a redaction hides: every redaction is burnt
// into the picture under the marks (the redaction itself stays a mark), and
// a mark that lies under a redaction cannot stay one (its text or picture
// would be stored whole), so it is burnt in with every mark below it, which
// keeps the order in which they are drawn. Burns into `background` and
// returns the marks that stay editable, drawn over it as before.
ObjectList sealForEditableFile(Raster& background, const ObjectList& objects);
