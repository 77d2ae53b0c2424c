#pragma once
// The limits of the ABC classes as Kalvera.ini keeps them.

#include <string>

#include "olap/pivot.h"
#include "store/profile.h"

namespace kv::olap {

// The limits of "Установки" in Kalvera.ini: "ГраницаКлассаA" and "ГраницаКлассаB", percentages with a
// point or a comma. Missing keys give 80 and 95 silently; a value that is no number, or a pair that is no
// 0 < A < B <= 100, gives them too with the reason in problem (Windows-1251), empty otherwise.
AbcLimits ReadAbcLimits(const ProfileFile& ini, std::string& problem);
// The limits written back as the keys read them.
bool WriteAbcLimits(ProfileFile& ini, const AbcLimits& limits);
// A limit as the file writes it: "80", "87,5".
std::string AbcLimitText(double limit);

}  // namespace kv::olap
