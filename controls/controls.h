#pragma once
// Answer controls and dialogs: the models (rules, arithmetic, state) live here,
// the Qt widgets on top of them in controls/qt/.
