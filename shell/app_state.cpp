// The single AppState and its start values.
#include "shell/app_state.h"

AppState InitialAppState() {
  AppState state;
  ZeroMemory(&state, sizeof state);
  state.clientWidth = 640;
  state.clientHeight = 480;
  state.frameClock = NewFrameClock();
  return state;
}

AppState appState = InitialAppState();

bool IsDrawable(const AppState& state) {
  return state.renderContext != NULL && state.clientWidth != 0 && state.clientHeight != 0;
}
