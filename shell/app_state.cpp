// The single AppState, set to the start values of app_state.h.
#include "shell/app_state.h"

// A constant initialiser: the state is in place before any code runs.
AppState appState = kInitialAppState;

bool IsDrawable(const AppState& state) {
  return state.renderContext != NULL && state.clientWidth != 0 && state.clientHeight != 0;
}
