#include "support/fake_editor_ui.h"
