# Features are handed what they use at construction and never reach back into the object that owns them:
# no file of plugin/match, plugin/protect or plugin/net includes the plugin object's header or names its
# global.
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/LayerCheck.cmake)
layer_check(RULE "features do not reach the plugin object" DIRS ${FEATURE_DIRS}
            PATTERNS "^[ \t]*#[ \t]*include[ \t]*[\"<]app/Tesmar\\.h[\">]" "g_tesmar")
