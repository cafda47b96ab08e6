#pragma once
// Skydesk's start-up: one instance per user, the data folder and its files, the first settings,
// the autostart entry kept in step with them, then the main window as the process's only message
// loop. Returns the program's exit code (0 in every case, as the program has always ended).

int SkydeskMain();

// Registers the compiled-in skin archive as the main window's skin resource.
void RegisterSkydeskSkins();
