# Read by cpack before it makes the packages (CPACK_PROJECT_CONFIG_FILE).
# Every package's description starts with a synopsis of its own; without this
# CPack would put the project's one-line description in front of each.
unset(CPACK_PACKAGE_DESCRIPTION_SUMMARY)
