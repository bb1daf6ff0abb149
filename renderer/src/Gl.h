#pragma once

// The only way this library reaches GL: the glad loader (filled from the
// active context backend), and libGLU for gluProject/gluUnProject, which are
// pure arithmetic and call no GL themselves.
#include <glad/gl.h>

#include <GL/glu.h>
