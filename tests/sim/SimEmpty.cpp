// Keeps the simulator library non-empty while no simulated board is built.
namespace sim {
int SimLibraryAnchor = 0;
}
