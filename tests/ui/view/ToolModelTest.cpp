// The cylinder and disk generator, the tool model and cross, the gizmo and
// the rack's holder.

#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "ui/view/SceneBuilder.h"

namespace {

// Tests the scene geometry builders: the cylinder and disk generators in fill and line styles, the
// tool and rack-holder models, the two crosses and the gizmo. ExtentOf measures the z range and
// the largest distance from the Z axis of a vertex list. Normal gives a facet's orientation from
// its winding. The tests compare these measurements, and the vertex counts and colours, against
// expected values; a parameterised table covers the two models.
const TRgba Red{255, 0, 0, 255};

// The starting bounds are chosen so that the first vertex replaces both of them; on an empty list
// they keep these values.
struct TExtent
{
    double MinZ = 1e9;
    double MaxZ = -1e9;
    double MaxRadius = 0.0;
};

TExtent ExtentOf(const std::vector<TSceneVertex>& vertices)
{
    TExtent e;
    for (const TSceneVertex& v : vertices) {
        e.MinZ = std::min<double>(e.MinZ, v.Z);
        e.MaxZ = std::max<double>(e.MaxZ, v.Z);
        // The radius is the distance from the Z axis, so MaxRadius is the widest ring at whatever
        // angle its vertices sit.
        e.MaxRadius = std::max(e.MaxRadius, std::hypot(double(v.X), double(v.Y)));
    }
    return e;
}

// The normal of a triangle by its winding.
std::array<double, 3> Normal(const TSceneVertex& a, const TSceneVertex& b, const TSceneVertex& c)
{
    const double ux = b.X - a.X, uy = b.Y - a.Y, uz = b.Z - a.Z;
    const double vx = c.X - a.X, vy = c.Y - a.Y, vz = c.Z - a.Z;
    // The cross product of (b - a) and (c - a), which by the right-hand rule points toward the
    // side from which the winding looks counter-clockwise.
    return {uy * vz - uz * vy, uz * vx - ux * vz, ux * vy - uy * vx};
}

TEST(QuadricTest, CylinderFacetsFaceOutward)
{
    TSceneGeometry g;
    AddCylinder(g, 2.0, 3.0, 5.0, 13, Red, TQuadricStyle::Fill);
    // Both radii are nonzero, so no facet is dropped: 13 slices with two triangles each and three
    // vertices per triangle make 78 vertices.
    ASSERT_EQ(g.Triangles.size(), 13u * 2 * 3);
    EXPECT_TRUE(g.Lines.empty());
    for (size_t i = 0; i < g.Triangles.size(); i += 3) {
        const TSceneVertex& a = g.Triangles[i];
        const auto n = Normal(a, g.Triangles[i + 1], g.Triangles[i + 2]);
        const double cx = (a.X + g.Triangles[i + 1].X + g.Triangles[i + 2].X) / 3.0;
        const double cy = (a.Y + g.Triangles[i + 1].Y + g.Triangles[i + 2].Y) / 3.0;
        // A positive dot product of the normal's XY part with the facet's centroid means the facet
        // faces away from the axis.
        EXPECT_GT(n[0] * cx + n[1] * cy, 0.0) << "facet " << i / 3;
    }
    const TExtent e = ExtentOf(g.Triangles);
    EXPECT_NEAR(e.MinZ, 0.0, 1e-6);
    EXPECT_NEAR(e.MaxZ, 5.0, 1e-6);
    EXPECT_NEAR(e.MaxRadius, 3.0, 1e-5);
}

TEST(QuadricTest, ConeAndDiskLeaveOutEmptyFacets)
{
    TSceneGeometry cone;
    // A zero radius at one end turns each slice's quad into one triangle, so there are 13
    // triangles and 39 vertices.
    AddCylinder(cone, 0.0, 4.0, 8.0, 13, Red, TQuadricStyle::Fill);
    EXPECT_EQ(cone.Triangles.size(), 13u * 3);
    TSceneGeometry disk;
    AddDisk(disk, 0.0, 8.0, 13, Red, TQuadricStyle::Fill);
    EXPECT_EQ(disk.Triangles.size(), 13u * 3);
    TSceneGeometry ring;
    // An inner radius above zero keeps both triangles of each slice's quad.
    AddDisk(ring, 7.8, 8.0, 13, Red, TQuadricStyle::Fill);
    EXPECT_EQ(ring.Triangles.size(), 13u * 2 * 3);
    for (size_t i = 0; i < ring.Triangles.size(); i += 3)
        EXPECT_GT(Normal(ring.Triangles[i], ring.Triangles[i + 1], ring.Triangles[i + 2])[2], 0.0);  // faces +Z
}

TEST(QuadricTest, LineStyleConeIsItsEdges)
{
    TSceneGeometry g;
    TQuadricFrame frame;  // along +X, from x 42: the gizmo's X arrow
    frame.Origin = {42, 0, 0};
    frame.AxisX = {0, 0, -1};
    frame.AxisZ = {1, 0, 0};
    // The frame puts local Z onto +X, so height 8 from origin x 42 ends at x 50. The top radius of
    // 0 makes that end an apex, and four slices give four slanted edges.
    AddCylinder(g, 4, 0, 8, 4, Red, TQuadricStyle::Lines, frame);
    EXPECT_TRUE(g.Triangles.empty());
    EXPECT_EQ(g.Lines.size(), 8u * 2);  // four slanted edges and the four of the base
    int atApex = 0;
    for (const TSceneVertex& v : g.Lines) {
        EXPECT_GE(v.X, 42.0f - 1e-5f);
        EXPECT_LE(v.X, 50.0f + 1e-5f);
        // Each slanted edge ends at the apex (50, 0, 0), so the apex is counted once per edge.
        atApex += std::fabs(v.X - 50.0f) < 1e-5f && std::fabs(v.Y) < 1e-5f && std::fabs(v.Z) < 1e-5f ? 1 : 0;
    }
    EXPECT_EQ(atApex, 4);
}

struct TModelCase
{
    const char* Name;
    TSceneGeometry (*Build)();
    size_t Triangles;
    double MinZ, MaxZ, MaxRadius;
    std::set<uint8_t> Greys;
};

// This lets gtest print a failing case by its name instead of its raw bytes.
void PrintTo(const TModelCase& c, std::ostream* os) { *os << c.Name; }

class ModelTest : public ::testing::TestWithParam<TModelCase>
{};

TEST_P(ModelTest, ShapeAndColours)
{
    const TModelCase& c = GetParam();
    const TSceneGeometry g = c.Build();
    // The table counts triangles, while the geometry stores three vertices for each triangle.
    EXPECT_EQ(g.Triangles.size(), c.Triangles * 3);
    const TExtent e = ExtentOf(g.Triangles);
    EXPECT_NEAR(e.MinZ, c.MinZ, 1e-5);
    EXPECT_NEAR(e.MaxZ, c.MaxZ, 1e-5);
    EXPECT_NEAR(e.MaxRadius, c.MaxRadius, 1e-5);
    std::set<uint8_t> greys;
    for (const TSceneVertex& v : g.Triangles) {
        EXPECT_EQ(v.Color.R, v.Color.G);
        EXPECT_EQ(v.Color.R, v.Color.B);
        // Every vertex must be a grey; the set of distinct shades must match the table's set
        // exactly.
        greys.insert(v.Color.R);
    }
    EXPECT_EQ(greys, c.Greys);
}

// Triangles: a cylinder has two per slice (one with a point end), a disk one
// per slice (two for a ring); 13 slices.
INSTANTIATE_TEST_SUITE_P(Table, ModelTest,
                         ::testing::Values(TModelCase{"Tool", BuildToolModel, 13 * 14, 0.0, 20.0, 8.0, {204, 122, 102}},
                                           TModelCase{
                                               "RackHolder", BuildRackHolder, 13 * 39, -10.0, 12.8, 8.0, {204, 122}}),
                         [](const ::testing::TestParamInfo<TModelCase>& info) { return std::string(info.param.Name); });

TEST(ModelTest, CrossesAndGizmo)
{
    const TRgba selected{1, 2, 3, 255};
    const TSceneGeometry tool = BuildToolCross(selected);
    ASSERT_EQ(tool.Lines.size(), 4u);
    for (const TSceneVertex& v : tool.Lines) {
        EXPECT_EQ(v.Color, selected);
        EXPECT_EQ(v.Z, 0.0f);
        // Every endpoint lies in the Z 0 plane on the square where |X| + |Y| = 10, for example
        // (10, 0).
        EXPECT_FLOAT_EQ(std::fabs(v.X) + std::fabs(v.Y), 10.0f);
    }
    const TSceneGeometry rack = BuildRackCross(selected);
    ASSERT_EQ(rack.Lines.size(), 6u);
    // The rack cross's third segment runs along Z from -10 to 10.
    EXPECT_FLOAT_EQ(rack.Lines[4].Z, -10.0f);
    EXPECT_FLOAT_EQ(rack.Lines[5].Z, 10.0f);

    const TSceneGeometry gizmo = BuildGizmo();
    EXPECT_FLOAT_EQ(gizmo.LineWidth, 1.5f);
    EXPECT_TRUE(gizmo.Triangles.empty());
    // Each axis in its colour reaches 50 (the arrow's tip) and no further than the letter.
    const std::array<TRgba, 3> colours = {TRgba{255, 0, 0, 255}, TRgba{0, 255, 0, 255}, TRgba{0, 0, 255, 255}};
    for (int axis = 0; axis < 3; ++axis) {
        double reach = 0.0;
        int count = 0;
        for (const TSceneVertex& v : gizmo.Lines) {
            // Lines are assigned to an axis only by an exact match of colour.
            if (!(v.Color == colours[static_cast<size_t>(axis)]))
                continue;
            ++count;
            const double along = axis == 0 ? v.X : axis == 1 ? v.Y : v.Z;
            reach = std::max(reach, along);
        }
        EXPECT_NEAR(reach, 58.0, 1e-5) << "axis " << axis;
        // Two vertices per segment. For Z this is 2 × (1 + 8 + 3) = 24; for X and Y it is 2 × (1 +
        // 8 + 2) = 22.
        EXPECT_EQ(count, 2 * (1 + 8 + (axis == 2 ? 3 : 2))) << "axis " << axis;
    }
}

}  // namespace
