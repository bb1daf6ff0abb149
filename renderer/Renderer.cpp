/*
 * Defines Renderer's default constructor and destructor, leaving every member to its in-class
 * initialiser.
 */
#include "Renderer.h"

Renderer::Renderer() = default;
// The owning members release their content-library objects and pixel buffers themselves.
Renderer::~Renderer() = default;
