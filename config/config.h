#pragma once
// The configuration programs' model: the settings they write for the terminal.
