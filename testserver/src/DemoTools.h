#pragma once

namespace corvanel::testserver {

class TestServer;

// Pictures as colleagues really have them, for trying the client by hand against the demo
// company: "demo/photos?mode=phone" makes every avatar a phone photo (4032x3024 JPEG, some
// megabytes), "mode=broken" an error page answered with 200, "mode=small" the demo's own
// picture again; a mode change is announced as a directory change. "demo/deliverPictures"
// sends `count` phone photos (at most 32) from `from` to `to` (the demo user unless named);
// with "kind=hostile", pictures a hostile sender would send (a progressive JPEG of a few
// kilobytes announcing 16000x16000).
// "demo/addPeople?count=N" grows the company by N people (at most 200,000) in departments of a
// thousand under a branch of its own, to try a directory of an enterprise's size.
void installDemoTools(TestServer& server);

} // namespace corvanel::testserver
