// Qt dialogs of the configuration programs.
