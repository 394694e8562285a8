// Everything of the test kit in one include.
#pragma once

#include "support/gui_fixture.h"
#include "support/jack_server.h"
#include "support/process.h"
#include "support/session_manager.h"
#include "support/temp_dir.h"
#include "support/toolkit_fixture.h"
#include "support/wait.h"
#include "support/x_windows.h"
#include "support/xvfb.h"
