#pragma once

// The interface of the content library: every object the program and the
// renderer use is reached from the API object that VELgetAPI returns.
class VELapi;

extern "C" VELapi* VELgetAPI();
