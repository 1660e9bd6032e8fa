/*
 * Both editions listing a history file that changes on disk while the
 * run waits at a prompt (being written).
 */
#include <gtest/gtest.h>
