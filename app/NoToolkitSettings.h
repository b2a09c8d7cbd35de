#pragma once
// The program writes no file the user did not choose. Qt's own widgets
// remember things between runs (the file dialog its last folder, in
// ~/.config/QtProject.conf) and offer no switch to stop it.

// Points the toolkit's user settings at a place where nothing can be
// created, so they are neither read nor written. Call before any dialog.
void KeepNoToolkitSettings();
