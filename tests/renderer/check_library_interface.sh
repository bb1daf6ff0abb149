#!/usr/bin/env bash
# The shared library exports only its interface, and never links libOSMesa or
# the process-wide GL dispatch (its GL goes through the loader).
set -euo pipefail
lib=$1
needed=$(readelf -d "$lib" | grep NEEDED || true)
if grep -qE "libOSMesa" <<<"$needed"; then
  echo "links libOSMesa:"; echo "$needed"; exit 1
fi
# Sanitizer builds link without --as-needed, so a GL library may be listed;
# what matters is that no gl* call of ours binds to the process-wide symbols.
direct=$(nm -D --undefined-only "$lib" | grep -E ' gl[A-Z]' | grep -v ' glX' || true)
if [ -n "$direct" ]; then
  echo "calls GL directly, not through the loader:"; echo "$direct"; exit 1
fi
exports=$(nm -DC --defined-only "$lib")
for must in "Renderer::initializeRenderState" "Renderer::RenderOffScreen(" "Renderer::RenderOffScreenPreview(" "Renderer::SetExceptionHandler" "render::RenderBitmap::insertRegion" \
            "render::TileRender::tileRenderLoop" "render::Mesh::calculateVertexNormals"; do
  grep -qF "$must" <<<"$exports" || { echo "missing export: $must"; exit 1; }
done
hidden=$(grep -E "render::gl::|glad_|gladLoad|JitterTables|lightFromShadowDirection|Renderer::(del|init|adjustClipppingPlanes|accumulateTiles|setMinMaxXY|render_rgb|render_alpha_opaque|previewRender|finalNon3dplusRender)\(" <<<"$exports" || true)
if [ -n "$hidden" ]; then
  echo "internal symbols exported:"; echo "$hidden"; exit 1
fi
echo "interface ok"
