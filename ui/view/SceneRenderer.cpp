// The scene in OpenGL 1.5 terms: client arrays compiled into display lists,
// one vertex buffer for the path (a million-line program is one buffer of
// 16-byte vertices drawn with one call, not a million immediate calls) and
// one index buffer holding its coarser levels; the picture kept in an
// off-screen buffer between camera changes.

#include "ui/view/SceneRenderer.h"

#include <algorithm>
#include <cstddef>

#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>
#include <QOpenGLFunctions>
#include <QOpenGLFunctions_2_0>

namespace {

constexpr GLsizei VertexStride = sizeof(TSceneVertex);
// OpenGL takes an offset into the bound buffer in a pointer argument.
const void* BufferOffset(std::size_t bytes) { return reinterpret_cast<const void*>(bytes); }
const void* const ColorOffset = BufferOffset(offsetof(TSceneVertex, Color));
constexpr float TravelColor[3] = {1.0f, 0.3f, 0.3f};

float Tenths(int32_t tenths) { return static_cast<float>(tenths) / 10.0f; }

void BindFramebuffer(unsigned target)
{
    if (QOpenGLContext* context = QOpenGLContext::currentContext())
        context->functions()->glBindFramebuffer(GL_FRAMEBUFFER, target);
}

}  // namespace

void SetOpaqueClearColor(QOpenGLFunctions_2_0& gl, const TRgba& colour)
{
    gl.glClearColor(colour.R / 255.0f, colour.G / 255.0f, colour.B / 255.0f, 1.0f);
}

TSceneRenderer::TSceneRenderer(QOpenGLFunctions_2_0& gl) : FGl(gl)
{
    FListBase = FGl.glGenLists(ListCount);
    FGl.glGenBuffers(1, &FPathBuffer);
    FGl.glGenBuffers(1, &FIndexBuffer);
    FLevels.push_back({});
    FLevelInfo.push_back({});
}

TSceneRenderer::~TSceneRenderer()
{
    FScene.reset();
    if (FListBase != 0)
        FGl.glDeleteLists(FListBase, ListCount);
    if (FPathBuffer != 0)
        FGl.glDeleteBuffers(1, &FPathBuffer);
    if (FIndexBuffer != 0)
        FGl.glDeleteBuffers(1, &FIndexBuffer);
}

void TSceneRenderer::SetPath(const TPathGeometry& path, const std::vector<TPathLevel>& levels)
{
    FGl.glBindBuffer(GL_ARRAY_BUFFER, FPathBuffer);
    FGl.glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(path.Strip.size() * sizeof(TSceneVertex)),
                     path.Strip.empty() ? nullptr : path.Strip.data(), GL_STATIC_DRAW);
    FGl.glBindBuffer(GL_ARRAY_BUFFER, 0);
    FPathVertices = static_cast<int64_t>(path.Strip.size());

    // Level 0 draws the strip as it stands; the others from the index buffer, one after the other.
    FLevels.assign(1, TLevelRange{0, path.Strip.size()});
    FLevelInfo.assign(1, TPathLevel{0.0, {}, path.Strip.size()});
    size_t indices = 0;
    for (size_t i = 1; i < levels.size(); ++i)
        indices += levels[i].Indices.size();
    FGl.glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, FIndexBuffer);
    FGl.glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(indices * sizeof(uint32_t)), nullptr,
                     GL_STATIC_DRAW);
    size_t first = 0;
    for (size_t i = 1; i < levels.size(); ++i) {
        const std::vector<uint32_t>& part = levels[i].Indices;
        if (!part.empty())
            FGl.glBufferSubData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLintptr>(first * sizeof(uint32_t)),
                                static_cast<GLsizeiptr>(part.size() * sizeof(uint32_t)), part.data());
        FLevels.push_back({first, part.size()});
        FLevelInfo.push_back({levels[i].Tolerance, {}, part.size()});
        first += part.size();
    }
    FGl.glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    ++FGeneration;
}

void TSceneRenderer::SetHighlight(const TSceneGeometry& segments) { FHighlight = segments; }

void TSceneRenderer::SetGrid(const TSceneGeometry& grid) { Compile(lGrid, grid); }

void TSceneRenderer::SetWorkBox(const TSceneGeometry& box) { Compile(lWorkBox, box); }

void TSceneRenderer::SetTool(const TSceneGeometry& model, const TSceneGeometry& cross)
{
    Compile(lToolModel, model);
    Compile(lToolCross, cross);
}

void TSceneRenderer::SetGizmo(const TSceneGeometry& gizmo)
{
    Compile(lGizmo, gizmo);
    FHasGizmo = true;
}

void TSceneRenderer::SetRack(const TSceneGeometry& holder, const TSceneGeometry& cross)
{
    Compile(lRackHolder, holder);
    Compile(lRackCross, cross);
    FHasRack = true;
}

void TSceneRenderer::Compile(TList list, const TSceneGeometry& geometry)
{
    // Client arrays are read while the list is compiled; no buffer may be bound.
    FGl.glBindBuffer(GL_ARRAY_BUFFER, 0);
    FGl.glNewList(FListBase + static_cast<unsigned>(list), GL_COMPILE);
    Draw(geometry);
    FGl.glEndList();
    FCompiled[static_cast<size_t>(list)] = true;
    ++FGeneration;
}

void TSceneRenderer::Call(TList list)
{
    if (FCompiled[static_cast<size_t>(list)])
        FGl.glCallList(FListBase + static_cast<unsigned>(list));
}

void TSceneRenderer::Draw(const TSceneGeometry& geometry)
{
    FGl.glLineWidth(geometry.LineWidth);
    FGl.glShadeModel(GL_FLAT);
    FGl.glEnableClientState(GL_VERTEX_ARRAY);
    FGl.glEnableClientState(GL_COLOR_ARRAY);
    if (!geometry.Lines.empty()) {
        FGl.glVertexPointer(3, GL_FLOAT, VertexStride, &geometry.Lines[0].X);
        FGl.glColorPointer(4, GL_UNSIGNED_BYTE, VertexStride, &geometry.Lines[0].Color);
        FGl.glDrawArrays(GL_LINES, 0, static_cast<GLsizei>(geometry.Lines.size()));
    }
    if (!geometry.Triangles.empty()) {
        FGl.glEnable(GL_CULL_FACE);
        FGl.glVertexPointer(3, GL_FLOAT, VertexStride, &geometry.Triangles[0].X);
        FGl.glColorPointer(4, GL_UNSIGNED_BYTE, VertexStride, &geometry.Triangles[0].Color);
        FGl.glDrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(geometry.Triangles.size()));
        FGl.glDisable(GL_CULL_FACE);
    }
    FGl.glDisableClientState(GL_COLOR_ARRAY);
    FGl.glDisableClientState(GL_VERTEX_ARRAY);
    FGl.glShadeModel(GL_SMOOTH);
}

size_t TSceneRenderer::LevelFor(const TScenePaint& paint) const
{
    if (paint.FullDetail)
        return 0;
    const double mmPerPixel =
        MillimetresPerPixel(paint.Camera.ProjLow, paint.Camera.ProjHigh, paint.Camera.Scale, paint.Width, paint.Height);
    if (paint.Moving)
        return ChooseLevelWithin(FLevelInfo, MovingPathPixels * mmPerPixel, MovingPathBudget);
    return ChooseLevelWithin(FLevelInfo, ExactPathPixels * mmPerPixel, RestingPathBudget);
}

void TSceneRenderer::ModelView(const TScenePaint& paint)
{
    QOpenGLFunctions_2_0& gl = FGl;
    const TOrthoBox box = ProjectionBox(paint.Camera, paint.Width, paint.Height);
    gl.glViewport(0, 0, paint.Width, paint.Height);
    gl.glMatrixMode(GL_PROJECTION);
    gl.glLoadIdentity();
    gl.glOrtho(box.Left, box.Right, box.Bottom, box.Top, box.Near, box.Far);
    gl.glMatrixMode(GL_MODELVIEW);
    gl.glLoadIdentity();
    gl.glTranslatef(paint.Pan.X, paint.Pan.Y, 0.0f);
    gl.glRotatef(Tenths(paint.Camera.RotX), 1.0f, 0.0f, 0.0f);
    gl.glRotatef(Tenths(paint.Camera.RotY), 0.0f, 1.0f, 0.0f);
    gl.glRotatef(Tenths(paint.Camera.RotZ), 0.0f, 0.0f, 1.0f);
}

void TSceneRenderer::Paint(const TScenePaint& paint, const TRgba& clearColor, unsigned target)
{
    const int width = paint.Width > 0 ? paint.Width : 1;
    const int height = paint.Height > 0 ? paint.Height : 1;
    TSceneKey key{paint.Camera,        paint.Pan,  width,      height,          paint.ShowGrid, paint.ShowLimits,
                  paint.MachineOffset, paint.Rack, clearColor, LevelFor(paint), FGeneration};
    if (paint.Moving && !paint.FullDetail) {
        PaintMoving(paint, clearColor, target, key.Level);
        return;
    }
    if (!FScene || FScene->width() != width || FScene->height() != height) {
        FScene.reset();
        FScene = std::make_unique<QOpenGLFramebufferObject>(width, height, QOpenGLFramebufferObject::Depth);
        FSceneKey = {};
    }
    if (!(key == FSceneKey)) {
        FScene->bind();
        DrawScene(paint, clearColor, key.Level);
        FSceneKey = std::move(key);
        ++FSceneDraws;
    }
    BindFramebuffer(target);
    CopyScene(FScene->texture(), width, height);
    DrawOverlay(paint);
    FGl.glFlush();
}

// A moving camera changes the picture every frame, so no copy is kept: the
// scene is drawn at a fraction of the resolution, unsmoothed, and stretched
// over the target (a software renderer's cost goes with the pixels the
// lines cover); the tool and highlight go over it at full resolution. The
// exact picture is drawn anew once the camera rests.
void TSceneRenderer::PaintMoving(const TScenePaint& paint, const TRgba& clearColor, unsigned target, size_t level)
{
    const int width = std::max(1, paint.Width);
    const int height = std::max(1, paint.Height);
    const int smallWidth = std::max(1, width / MovingPictureDivisor);
    const int smallHeight = std::max(1, height / MovingPictureDivisor);
    if (!FMovingScene || FMovingScene->width() != smallWidth || FMovingScene->height() != smallHeight) {
        FMovingScene.reset();
        FMovingScene =
            std::make_unique<QOpenGLFramebufferObject>(smallWidth, smallHeight, QOpenGLFramebufferObject::Depth);
    }
    TScenePaint small = paint;
    small.Width = smallWidth;
    small.Height = smallHeight;
    FMovingScene->bind();
    DrawScene(small, clearColor, level);
    FSceneKey = {};
    ++FSceneDraws;
    BindFramebuffer(target);
    CopyScene(FMovingScene->texture(), width, height);
    DrawOverlay(paint);
    FGl.glFlush();
}

void TSceneRenderer::DrawScene(const TScenePaint& paint, const TRgba& clearColor, size_t level)
{
    QOpenGLFunctions_2_0& gl = FGl;
    SetOpaqueClearColor(gl, clearColor);
    // Clears the whole buffer, whatever state the last user of the context left.
    gl.glDisable(GL_SCISSOR_TEST);
    gl.glDepthMask(GL_TRUE);
    gl.glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    gl.glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    SmoothDepthTestedLines();
    // While the camera moves the scene is drawn without smoothing or
    // blending: Mesa's software renderer draws smoothed lines several times
    // slower, and a picture
    // that changes every frame needs no edge blending.
    const bool rough = paint.Moving && !paint.FullDetail;
    if (rough) {
        gl.glDisable(GL_LINE_SMOOTH);
        gl.glDisable(GL_BLEND);
    }
    ModelView(paint);

    const float scale = paint.Camera.Scale;
    const double* m = paint.MachineOffset.data();
    gl.glPushMatrix();
    gl.glScalef(scale, scale, scale);
    if (paint.ShowGrid && paint.ShowLimits) {
        gl.glTranslated(-m[0], -m[1], -m[2]);
        Call(lWorkBox);
        gl.glTranslated(m[0], m[1], m[2]);
    }
    for (const TRackPlace& place : paint.Rack) {
        gl.glTranslated(place.X - m[0], place.Y - m[1], place.Z - m[2]);
        Call(place.Current ? lRackCross : lRackHolder);
        gl.glTranslated(-(place.X - m[0]), -(place.Y - m[1]), -(place.Z - m[2]));
    }
    // The grid and the gizmo are guides: they leave no depth and the path
    // is drawn after them, so a cut along a grid line or an axis shows over
    // them in every view and at every zoom (seen from above, a cut below
    // the grid's plane lies behind it; seen edge on from far out, the cut,
    // the grid and the gizmo's axes fall on the same pixels).
    gl.glDepthMask(GL_FALSE);
    if (paint.ShowGrid)
        Call(lGrid);
    gl.glPopMatrix();
    Call(lGizmo);
    gl.glDepthMask(GL_TRUE);

    gl.glPushMatrix();
    gl.glScalef(scale, scale, scale);
    DrawPath(level);
    gl.glPopMatrix();
    if (rough) {
        gl.glEnable(GL_LINE_SMOOTH);
        BlendKeepingAlpha();
    }
}

void TSceneRenderer::DrawPath(size_t level)
{
    FDrawnLevel = level;
    FDrawnVertices = 0;
    if (FPathVertices <= 0 || level >= FLevels.size())
        return;
    QOpenGLFunctions_2_0& gl = FGl;
    const TLevelRange range = FLevels[level];
    FDrawnVertices = range.Count;
    // The path's own segments must not hide each other: no depth writes,
    // and a segment passes where the grid or box lies at the same depth.
    gl.glDepthFunc(GL_LEQUAL);
    gl.glDepthMask(GL_FALSE);
    gl.glLineWidth(1.0f);
    gl.glShadeModel(GL_FLAT);
    gl.glBindBuffer(GL_ARRAY_BUFFER, FPathBuffer);
    gl.glEnableClientState(GL_VERTEX_ARRAY);
    gl.glEnableClientState(GL_COLOR_ARRAY);
    gl.glVertexPointer(3, GL_FLOAT, VertexStride, nullptr);
    gl.glColorPointer(4, GL_UNSIGNED_BYTE, VertexStride, ColorOffset);
    if (level == 0) {
        gl.glDrawArrays(GL_LINE_STRIP, 0, static_cast<GLsizei>(range.Count));
    } else {
        gl.glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, FIndexBuffer);
        gl.glDrawElements(GL_LINE_STRIP, static_cast<GLsizei>(range.Count), GL_UNSIGNED_INT,
                          BufferOffset(range.First * sizeof(uint32_t)));
        gl.glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    }
    gl.glDisableClientState(GL_COLOR_ARRAY);
    gl.glDisableClientState(GL_VERTEX_ARRAY);
    gl.glBindBuffer(GL_ARRAY_BUFFER, 0);
    gl.glShadeModel(GL_SMOOTH);
    gl.glDepthMask(GL_TRUE);
    gl.glDepthFunc(GL_LESS);
}

// An off-screen picture stretched over the whole target (pixel for pixel
// when the sizes match; a smaller one's pixels repeated, so a line of it
// stays a solid line, twice as wide).
void TSceneRenderer::CopyScene(unsigned texture, int width, int height)
{
    QOpenGLFunctions_2_0& gl = FGl;
    gl.glViewport(0, 0, width, height);
    gl.glDisable(GL_DEPTH_TEST);
    gl.glDisable(GL_BLEND);
    gl.glMatrixMode(GL_PROJECTION);
    gl.glLoadIdentity();
    gl.glOrtho(0.0, 1.0, 0.0, 1.0, -1.0, 1.0);
    gl.glMatrixMode(GL_MODELVIEW);
    gl.glLoadIdentity();
    gl.glEnable(GL_TEXTURE_2D);
    gl.glBindTexture(GL_TEXTURE_2D, texture);
    gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    gl.glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    gl.glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    gl.glBegin(GL_QUADS);
    gl.glTexCoord2f(0.0f, 0.0f);
    gl.glVertex2f(0.0f, 0.0f);
    gl.glTexCoord2f(1.0f, 0.0f);
    gl.glVertex2f(1.0f, 0.0f);
    gl.glTexCoord2f(1.0f, 1.0f);
    gl.glVertex2f(1.0f, 1.0f);
    gl.glTexCoord2f(0.0f, 1.0f);
    gl.glVertex2f(0.0f, 1.0f);
    gl.glEnd();
    gl.glBindTexture(GL_TEXTURE_2D, 0);
    gl.glDisable(GL_TEXTURE_2D);
}

// Blended, smoothed lines behind a depth test: the state the scene and the
// overlay draw with.
void TSceneRenderer::SmoothDepthTestedLines()
{
    QOpenGLFunctions_2_0& gl = FGl;
    gl.glEnable(GL_DEPTH_TEST);
    gl.glDepthFunc(GL_LESS);
    BlendKeepingAlpha();
    gl.glEnable(GL_LINE_SMOOTH);
    gl.glHint(GL_LINE_SMOOTH_HINT, GL_NICEST);
}

// What moves without the camera: drawn over the copy, above the path.
void TSceneRenderer::DrawOverlay(const TScenePaint& paint)
{
    QOpenGLFunctions_2_0& gl = FGl;
    gl.glDepthMask(GL_TRUE);
    gl.glClear(GL_DEPTH_BUFFER_BIT);
    SmoothDepthTestedLines();
    ModelView(paint);

    const float scale = paint.Camera.Scale;
    gl.glPushMatrix();
    gl.glScalef(scale, scale, scale);
    if (paint.TravelLine) {
        gl.glLineWidth(1.0f);
        gl.glShadeModel(GL_FLAT);
        gl.glColor3fv(TravelColor);
        gl.glBegin(GL_LINES);
        gl.glVertex3d(paint.Controller[0], paint.Controller[1], paint.Controller[2]);
        gl.glVertex3d(paint.TravelEnd[0], paint.TravelEnd[1], paint.TravelEnd[2]);
        gl.glEnd();
        gl.glShadeModel(GL_SMOOTH);
    }
    if (!FHighlight.Lines.empty()) {
        gl.glDepthFunc(GL_LEQUAL);
        gl.glDepthMask(GL_FALSE);
        Draw(FHighlight);
        DrawHighlightEnds();
        gl.glDepthMask(GL_TRUE);
        gl.glDepthFunc(GL_LESS);
    }
    gl.glTranslated(paint.Controller[0], paint.Controller[1], paint.Controller[2]);
    Call(paint.Tool == TToolShape::Model ? lToolModel : lToolCross);
    gl.glPopMatrix();
}

// The highlight's segment ends as solid squares: zoomed far out, an arc's
// chords are far below a pixel and smoothed lines that short leave next to
// nothing, but a point always covers its square whole.
void TSceneRenderer::DrawHighlightEnds()
{
    QOpenGLFunctions_2_0& gl = FGl;
    gl.glDisable(GL_POINT_SMOOTH);
    gl.glDisable(GL_BLEND);
    gl.glPointSize(HighlightPointSize);
    gl.glShadeModel(GL_FLAT);
    gl.glEnableClientState(GL_VERTEX_ARRAY);
    gl.glEnableClientState(GL_COLOR_ARRAY);
    gl.glVertexPointer(3, GL_FLOAT, VertexStride, &FHighlight.Lines[0].X);
    gl.glColorPointer(4, GL_UNSIGNED_BYTE, VertexStride, &FHighlight.Lines[0].Color);
    gl.glDrawArrays(GL_POINTS, 0, static_cast<GLsizei>(FHighlight.Lines.size()));
    gl.glDisableClientState(GL_COLOR_ARRAY);
    gl.glDisableClientState(GL_VERTEX_ARRAY);
    gl.glShadeModel(GL_SMOOTH);
    gl.glPointSize(1.0f);
    BlendKeepingAlpha();
}

// A smoothed line's coverage blends its colour over what lies behind it;
// the buffer's alpha stays as cleared (opaque). Blended alpha would fall
// towards the coverage wherever a dense path overdraws itself, and Qt
// composes the widget by that alpha: such a path would show nearly black.
void TSceneRenderer::BlendKeepingAlpha()
{
    QOpenGLFunctions_2_0& gl = FGl;
    gl.glEnable(GL_BLEND);
    gl.glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ZERO, GL_ONE);
}
