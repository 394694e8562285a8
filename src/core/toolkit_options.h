// The toolkit side of the settings: the resource list, option table and
// fallback resources made from the settings table of core/options.h, and the
// reading of the settings through the toolkit.
#pragma once

#include <X11/Intrinsic.h>

#include "core/options.h"

// Toolkit tables.
extern XtResource option_resource_list[settings_count];
extern XrmOptionDescRec command_line_options[option_word_count];
extern String fallback_resources[fallback_resource_count + 1];  // null-terminated

// Hands over command_line_options for the toolkit's open; returns 391.
int command_line_option_table(XrmOptionDescRec** table);

// The table the toolkit's open is given: command_line_options and a
// "-geometry" of the program's own, checked by apply_geometry_request.
int toolkit_option_table(XrmOptionDescRec** table);
// Gives the session shell the "-geometry" of the command line (or database)
// when valid_shell_geometry accepts it; otherwise prints an "ERROR, " line and
// leaves the shell's default size.
void apply_geometry_request(Widget shell);

// Fills settings_resources from the toolkit (command line, X resource
// database, fallback resources, defaults) and reports the number texts it
// refused. read_resources (app/startup.h) handles the report options after.
void fetch_resources(Widget app_shell);

// Asks the toolkit again for all settings, with args taking precedence (the
// settings-file reader uses this). Uses the shell given to read_resources;
// returns -1 when read_resources has not run.
int reload_resources(ArgList args, Cardinal count);
// Builds an Arg for a setting from an integer or a text, checking the
// setting's type: ints and booleans take numbers, strings take texts, floats
// take numbers. Returns false (arg untouched) when the kinds do not match.
bool setting_arg_int(const setting_desc& desc, long value, Arg& arg);
bool setting_arg_text(const setting_desc& desc, char* text, Arg& arg);
bool setting_arg_float(const setting_desc& desc, float value, Arg& arg);
