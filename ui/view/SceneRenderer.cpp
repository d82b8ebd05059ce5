// The scene in OpenGL 1.5 terms: client arrays compiled into display lists,
// one vertex buffer for the path (a million-line program is one buffer of
// 16-byte vertices drawn with one call, not a million immediate calls).

#include "ui/view/SceneRenderer.h"

#include <cstddef>

#include <QOpenGLFunctions_2_0>

namespace {

constexpr GLsizei VertexStride = sizeof(TSceneVertex);
const void* const ColorOffset = reinterpret_cast<const void*>(offsetof(TSceneVertex, Color));
constexpr float TravelColor[3] = {1.0f, 0.3f, 0.3f};

float Tenths(int32_t tenths) { return static_cast<float>(tenths) / 10.0f; }

}  // namespace

TSceneRenderer::TSceneRenderer(QOpenGLFunctions_2_0& gl) : FGl(gl)
{
    FListBase = FGl.glGenLists(ListCount);
    FGl.glGenBuffers(1, &FPathBuffer);
}

TSceneRenderer::~TSceneRenderer()
{
    if (FListBase != 0)
        FGl.glDeleteLists(FListBase, ListCount);
    if (FPathBuffer != 0)
        FGl.glDeleteBuffers(1, &FPathBuffer);
}

void TSceneRenderer::SetPath(TPathGeometry& path)
{
    FGl.glBindBuffer(GL_ARRAY_BUFFER, FPathBuffer);
    FGl.glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(path.Strip.size() * sizeof(TSceneVertex)),
                     path.Strip.empty() ? nullptr : path.Strip.data(), GL_STATIC_DRAW);
    FGl.glBindBuffer(GL_ARRAY_BUFFER, 0);
    FPathVertices = static_cast<int64_t>(path.Strip.size());
    std::vector<TSceneVertex>().swap(path.Strip);
}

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

void TSceneRenderer::Paint(const TScenePaint& paint, const TRgba& clearColor)
{
    QOpenGLFunctions_2_0& gl = FGl;
    const TOrthoBox box = ProjectionBox(paint.Camera, paint.Width, paint.Height);
    gl.glViewport(0, 0, paint.Width, paint.Height);
    gl.glMatrixMode(GL_PROJECTION);
    gl.glLoadIdentity();
    gl.glOrtho(box.Left, box.Right, box.Bottom, box.Top, box.Near, box.Far);
    gl.glMatrixMode(GL_MODELVIEW);

    gl.glClearColor(clearColor.R / 255.0f, clearColor.G / 255.0f, clearColor.B / 255.0f, clearColor.A / 255.0f);
    gl.glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    gl.glEnable(GL_DEPTH_TEST);
    gl.glDepthFunc(GL_LESS);
    gl.glEnable(GL_BLEND);
    gl.glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    gl.glEnable(GL_LINE_SMOOTH);
    gl.glHint(GL_LINE_SMOOTH_HINT, GL_NICEST);
    gl.glLoadIdentity();

    gl.glTranslatef(paint.Pan.X, paint.Pan.Y, 0.0f);
    gl.glRotatef(Tenths(paint.Camera.RotX), 1.0f, 0.0f, 0.0f);
    gl.glRotatef(Tenths(paint.Camera.RotY), 0.0f, 1.0f, 0.0f);
    gl.glRotatef(Tenths(paint.Camera.RotZ), 0.0f, 0.0f, 1.0f);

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
    if (paint.ShowGrid)
        Call(lGrid);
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
    if (FPathVertices > 0) {
        gl.glLineWidth(1.0f);
        gl.glShadeModel(GL_FLAT);
        gl.glBindBuffer(GL_ARRAY_BUFFER, FPathBuffer);
        gl.glEnableClientState(GL_VERTEX_ARRAY);
        gl.glEnableClientState(GL_COLOR_ARRAY);
        gl.glVertexPointer(3, GL_FLOAT, VertexStride, nullptr);
        gl.glColorPointer(4, GL_UNSIGNED_BYTE, VertexStride, ColorOffset);
        gl.glDrawArrays(GL_LINE_STRIP, 0, static_cast<GLsizei>(FPathVertices));
        gl.glDisableClientState(GL_COLOR_ARRAY);
        gl.glDisableClientState(GL_VERTEX_ARRAY);
        gl.glBindBuffer(GL_ARRAY_BUFFER, 0);
        gl.glShadeModel(GL_SMOOTH);
    }
    gl.glPopMatrix();

    gl.glPushMatrix();
    gl.glScalef(scale, scale, scale);
    gl.glTranslated(paint.Controller[0], paint.Controller[1], paint.Controller[2]);
    Call(paint.Tool == TToolShape::Model ? lToolModel : lToolCross);
    gl.glPopMatrix();

    Call(lGizmo);
    gl.glFlush();
}
