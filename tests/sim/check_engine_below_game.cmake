# The engine reaches the game only through the game module's interface: the link of simengine alone
# (simengine_link_check) catches calls into the game, and this catches what a header alone would bring
# in (inline members, constants).
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/LayerCheck.cmake)
layer_check(RULE "the engine includes no header of the game" DIRS ${SIM_DIR}/engine
            PATTERNS "^[ \t]*#[ \t]*include[ \t]*[\"<]game/")
