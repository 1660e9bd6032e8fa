/*
 * The session just read, and the words the rows and the statistics give
 * a session's direction, result and reason.
 */
#include "session.h"

const Session *gSession = nullptr;

const char *DirectionName(SessionDirection d)
{
	switch (d) {
	case SessionDirection::kIn:
		return "in";
	case SessionDirection::kOut:
		return "out";
	}
	return "";
}

const char *ResultName(SessionResult r)
{
	switch (r) {
	case SessionResult::kOk:
		return "ok";
	case SessionResult::kFailed:
		return "failed";
	}
	return "";
}

const char *ReasonName(SessionReason r)
{
	switch (r) {
	case SessionReason::kNone:
		return "";
	case SessionReason::kBadPassword:
		return "bad password";
	case SessionReason::kUnknownNode:
		return "unknown node";
	case SessionReason::kRefused:
		return "refused";
	case SessionReason::kTimeout:
		return "timeout";
	case SessionReason::kKilled:
		return "killed";
	case SessionReason::kRestarted:
		return "restarted";
	case SessionReason::kCutOff:
		return "cut off";
	}
	return "";
}
