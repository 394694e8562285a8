/*
 * Gives the equalization window's opener the Xt callback signature its header declares.
 */
#include "analysis/equalization_window.h"

void open_equalization_window(Widget, XtPointer, XtPointer) {}
