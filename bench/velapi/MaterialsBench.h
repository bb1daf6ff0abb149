#pragma once

#include <map>
#include <string>

// Peak heap bytes of one load, by benchmark name.
std::map<std::string, double>& materialsMemory();
// Prints the 50-material load against the 1-material load (time and memory).
void printMaterialsRatios(const std::map<std::string, double>& seconds);
