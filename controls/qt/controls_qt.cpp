// Qt widgets of the answer controls.
