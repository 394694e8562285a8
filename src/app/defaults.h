// Start values of every subsystem's settings, given once after the toolkit is
// open and before the resources, the command line and the settings file are
// read. Options that are not given leave these values in force.
#pragma once

void set_default_settings();
