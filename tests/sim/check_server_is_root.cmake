# The server owns and wires the simulated engine's parts, each part is handed the few others it uses, and
# none reaches back into the root: no file of sim/engine or sim/game but the server's own includes server.h.
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/LayerCheck.cmake)
layer_check(RULE "parts of the simulator do not include the server's header" DIRS ${SIM_DIR}/engine ${SIM_DIR}/game
            EXCLUDE server.h server.cpp PATTERNS "^[ \t]*#[ \t]*include[ \t]*[\"<](engine/)?server\\.h[\">]")
