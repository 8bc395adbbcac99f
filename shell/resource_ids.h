// Numeric identifiers shared by the code and the resource script. The same
// number may name resources of different types.
#pragma once

#define RES_VERSION_DIALOG 103
#define STR_WINDOW_TITLE 103
#define CMD_VERSION_INFO 104
#define CMD_EXIT 105
#define RES_APP_ICON 107
#define RES_SMALL_ICON 108
#define RES_MAIN_MENU 109
#define RES_MAIN_ACCELERATORS 109
#define STR_WINDOW_CLASS 109

#define CTL_VERSION_ICON 2
