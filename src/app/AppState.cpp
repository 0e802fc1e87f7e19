#include "app/AppState.h"

AppState& appState() {
    static AppState state;
    return state;
}

std::string editionGamePath(const AppState& state, int edition) {
    switch (edition) {
    case kEditionExperience: return state.gamePathExp;
    case kEditionFormal: return state.gamePathFormal;
    case kEditionSnda: return state.gamePathSnda;
    }
    return {};
}
