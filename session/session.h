#pragma once
// The session engine: the session task, its message channel to the terminal, page
// messages and replies, results rows and checkpoints.
