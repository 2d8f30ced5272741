#pragma once

namespace corvanel::testserver {

class TestServer;

// Pictures as colleagues really have them, for trying the client by hand against the demo
// company: "demo/photos?mode=phone" makes every avatar a phone photo (4032x3024 JPEG, some
// megabytes), "mode=broken" an error page answered with 200, "mode=small" the demo's own
// picture again; a mode change is announced as a directory change. "demo/deliverPictures"
// sends `count` phone photos (at most 32) from `from` to `to` (the demo user unless named).
void installDemoPhotos(TestServer& server);

} // namespace corvanel::testserver
