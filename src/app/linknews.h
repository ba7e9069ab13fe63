#pragma once

#include <cstdio>

class LiveController;

// What a station running unattended says of its TNC's link on err: why it is tried again,
// once per reason (a TNC away for hours is one line, not one every few seconds), and each
// connection made, when announceConnections is set (a station storing or forwarding).
void sayLinkNews(LiveController &live, bool announceConnections, std::FILE *err);
