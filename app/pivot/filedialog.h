#pragma once
// The window's own save dialogs (the export's and the PDF's, when the system gives none of its own): large
// enough, and each column of the file list as wide as its texts, so that no size, type or date is cut.

class QFileDialog;

namespace kv::app {

void FitSaveDialog(QFileDialog& dialog);

}  // namespace kv::app
