#pragma once
// Saved views on disk: one small UTF-8 text file per view, "<name>.kvview" in the folder "Отчеты" of the
// program folder, so that everyone who works from a shared program folder sees the same views.
//
// The file, line by line ('#' starts a comment line; blank lines are skipped; CR LF or LF):
//   kalvera-view 2                      the format and its version, first (1 when no key of version 2 is used)
//   filter-header = shown | hidden      the filter header area of the grid
//   chart = shown | hidden              the chart under the grid
//   chart-diagram = column | bar | line | area | pie    (omitted: the chart's first diagram)
//   chart-height = 286                  pixels of the chart area (omitted: the design height)
//   [field DBGridKG1]                   one section per field, each area's fields in their order on screen
//   area = row | column | data | filter
//   visible = no                        (omitted: yes)
//   group-by = year | month | week | weekday   a date field's grouping (omitted: none)
//   sort = descending                   (omitted: ascending)
//   sort-by = DBGridSR1                 the groups ordered by that data field's summary (omitted: by value)
//   width = 120                         pixels (omitted: the window fits it)
//   groups = collapsed                  the field's groups unless toggled (omitted: expanded)
//   toggle = DBGridKG1 "Опт" DBGridKG2 "А"    a group in the other state, by its path; one line each
//   hide = "Альфа"                      a value text the filter hides; one line each
// Since version 2, what the analyst asked of a field:
//   show-as = column-total              a data field's cells: grand-total | row-total | column-total |
//                                       parent-row | parent-column (shares), difference DBGridD3 |
//                                       difference-percent DBGridD3 | running-total DBGridD3 (along the
//                                       field named) (omitted: the sums)
//   compare = value change change-percent   the comparison period's parts shown beside it (omitted: none)
//   first = 10 DBGridSR1 others         a row or column field's first N groups by that data field, the
//   last = 5 DBGridSR1                  rest as "Прочие" with "others"; or the last N (omitted: all)
//   threshold = below 0 #FF99CC         a limit and its fill colour: below | at-most | above | at-least,
//                                       a number with a point (percent for a share), #RRGGBB; up to three
//                                       lines, the first that a cell passes fills it
// Texts are in double quotes with \" \\ \t \r \n and \xHH escapes. A field the file does not name keeps
// the default layout's place after the named ones (ApplyView).
//
// Compatibility: a file without the keys of version 2 is written as version 1, as before. A program of
// version 1 opens a file of version 2 as far as it knows it: it says that a newer program wrote it, names
// each key it does not know, and opens the rest (the fields' areas, order, filters and groups). This
// program reads both; a key or a value it does not know (of a later version) is skipped and named.
//
// Names of views are file-system texts (UTF-8); messages and the view's value texts are Windows-1251.

#include <string>
#include <string_view>
#include <vector>

#include "olap/view.h"

namespace kv::olap {

inline constexpr const char* kViewFolder = "Отчеты";  // UTF-8
inline constexpr const char* kViewExtension = ".kvview";
inline constexpr size_t kMaxViewFileBytes = 32u << 20;  // a larger file is no view of this program

// The text of a view file.
std::string WriteViewText(const PivotView& view);
// Reads a view file's text as far as it can: a line it cannot read (an unknown key, a bad value, a text
// cut short) is skipped and described in problems, one line each. Returns false when the text is no view
// file at all (its first line is not "kalvera-view N"); view is then left empty.
bool ReadViewText(std::string_view text, PivotView& view, std::vector<std::string>& problems);

// The folder of the views in a program folder (ending with a separator), with a separator at the end.
std::string ViewFolder(const std::string& programFolder);
// The file of a view.
std::string ViewPath(const std::string& programFolder, std::string_view name);
// The names of the views in the folder, in Russian alphabetical order; none when the folder is missing.
std::vector<std::string> ListViews(const std::string& programFolder);
// Why a name cannot name a view file (empty, too long, a character a file name cannot hold, a name the
// system reserves); empty when it can.
std::string ViewNameError(std::string_view name);
// The name a view file is known by on a system that ignores the case of names (Windows, a shared folder):
// two names with the same key are the same view.
std::string ViewNameKey(std::string_view name);

// Writes a view's file, the folder made first when missing; replaced atomically, so a failed write
// leaves the old view whole. false with the reason in error when not written.
bool SaveViewFile(const std::string& programFolder, std::string_view name, const PivotView& view,
                  std::string& error);
// Reads a view's file. false with the reason in error when there is nothing to open (no such view, the
// file unreadable or too large, no view file); otherwise true, with what was left out in problems.
bool LoadViewFile(const std::string& programFolder, std::string_view name, PivotView& view,
                  std::vector<std::string>& problems, std::string& error);
// The name of the view a user means: the name itself when there is such a view, else the one view whose
// name differs from it in case only; empty when there is none.
std::string FindViewName(const std::string& programFolder, std::string_view name);
// The message after a view opened in part: its name, then what was left out, one line each (the first
// 20, then how many more), lines separated by a carriage return. Windows-1251.
std::string ViewLeftOutText(std::string_view name, const std::vector<std::string>& leftOut);

// Renames a view's file; never over another view. false with the reason in error.
bool RenameViewFile(const std::string& programFolder, std::string_view from, std::string_view to,
                    std::string& error);
// Deletes a view's file. false with the reason in error.
bool DeleteViewFile(const std::string& programFolder, std::string_view name, std::string& error);

// The working layout: what a user's window showed when it closed last, kept as an unnamed view of the
// program folder in the same format, one file per user ("Отчеты/Рабочие виды/<user>.kvview"), so that the
// next start shows it again. It is no saved view: the views' list and the open dialog do not show it.
inline constexpr const char* kWorkingViewFolder = "Рабочие виды";  // UTF-8, inside the views' folder
// The file of a user's working layout; a user name that cannot name a file has its offending characters
// replaced by "_" (an empty one reads "пользователь").
std::string WorkingViewPath(const std::string& programFolder, std::string_view user);
// Writes a user's working layout, replaced atomically. false with the reason in error.
bool SaveWorkingView(const std::string& programFolder, std::string_view user, const PivotView& view,
                     std::string& error);
// Reads a user's working layout: false when there is none or it is no view file (error says which);
// otherwise true, with what was left out in problems.
bool LoadWorkingView(const std::string& programFolder, std::string_view user, PivotView& view,
                     std::vector<std::string>& problems, std::string& error);

}  // namespace kv::olap
