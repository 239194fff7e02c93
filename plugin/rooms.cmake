# The plugin's rooms, top to bottom, and the rooms each may use. This is the one table of allowed edges:
# plugin/CMakeLists.txt links every room only with the rooms named here (an upward or sideways call then
# fails the room's layer link), and the include check of tests/plugin reads it for the headers.
set(TESMAR_ROOMS app match protect net services messaging engine util)
set(TESMAR_ROOM_USES_app match protect net services messaging engine util)
set(TESMAR_ROOM_USES_match services messaging engine util)
set(TESMAR_ROOM_USES_protect services messaging engine util)
set(TESMAR_ROOM_USES_net services messaging engine util)
set(TESMAR_ROOM_USES_services messaging engine util)
set(TESMAR_ROOM_USES_messaging engine util)
set(TESMAR_ROOM_USES_engine "")
set(TESMAR_ROOM_USES_util "")
