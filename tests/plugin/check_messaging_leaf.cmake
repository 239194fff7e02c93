# messaging is used by every feature and uses none, so the plugin object's headers must stay out of it.
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/LayerCheck.cmake)
layer_check(RULE "messaging includes nothing of the services or the root" DIRS ${MESSAGING_DIR}
            PATTERNS "^[ \t]*#[ \t]*include[ \t]*[\"<](services|app)/")
