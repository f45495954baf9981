// The GL entry-point table and texture set both GL backends share: the loader on its own, through
// a made-up get-proc-address function, then the texture set in a real surfaceless EGL context,
// its entry points looked up through eglGetProcAddress, the headless renderer's way.

#include "backends/gl/GlLoader.h"
// After the loader, which asks GL/gl.h for its prototypes first.
#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "backends/gl/GlTextureSet.h"

namespace {

using hostsim::GlFunctions;
using hostsim::GlTextureSet;

// Every name resolves, but the one named here.
std::string gMissing;
// Only its address is used, as a non-null answer; Load stores it, and these tests never call
// through it.
void StandIn() {}
// The name to refuse is kept in a global because the callback receives nothing but the entry
// point's name.
void* GetProcAllBut(const char* name) {
    return gMissing == name ? nullptr : reinterpret_cast<void*>(&StandIn);
}

TEST(GlLoader, NamesTheFirstEntryPointTheContextLacks) {
    struct Case {
        const char* missing;
        const char* reported;  // null: all were found
    };
    // One name is withheld per row, so the reported name must be exactly that one. The names are
    // spread over the table, so a check skipped for some entries is likelier to show.
    const Case cases[] = {
        {"", nullptr},
        {"glGetError", "glGetError"},
        {"glFinish", "glFinish"},
        {"glReadPixels", "glReadPixels"},
        {"glRenderbufferStorage", "glRenderbufferStorage"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.missing);
        // Set before Load, which asks GetProcAllBut for each name while it runs.
        gMissing = c.missing;
        GlFunctions gl;
        const char* reported = gl.Load(GetProcAllBut);
        if (c.reported == nullptr) {
            // Load returns null for success and otherwise the missing name, the reverse of a
            // true-for-success result.
            EXPECT_EQ(reported, nullptr) << "an entry point that resolved was reported missing";
            EXPECT_NE(gl.glGetError, nullptr);
            EXPECT_NE(gl.glTexImage2D, nullptr);
            EXPECT_NE(gl.glRenderbufferStorage, nullptr) << "the last entry point was not loaded";
        } else {
            ASSERT_NE(reported, nullptr) << "a missing entry point went unnoticed";
            EXPECT_STREQ(reported, c.reported);
        }
    }
    // Nothing is withheld any more, so the null function is the only reason left for the last Load
    // to fail.
    gMissing.clear();
    GlFunctions gl;
    EXPECT_NE(gl.Load(nullptr), nullptr) << "loading without a get-proc-address function passed";
}

// A desktop GL context on Mesa's surfaceless platform, current for the test's lifetime.
class HeadlessGlTextureSet : public ::testing::Test {
protected:
    // The steps depend on each other: display, initialise, choose the API, create the context,
    // make it current, then load. A failed ASSERT leaves SetUp at once and the test body is
    // skipped, but TearDown still runs.
    void SetUp() override {
        // An extension function, so its address is asked for at run time rather than linked.
        auto getPlatformDisplay = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(
            eglGetProcAddress("eglGetPlatformDisplayEXT"));
        ASSERT_NE(getPlatformDisplay, nullptr) << "no EGL platform displays";
        display_ = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
        ASSERT_NE(display_, EGL_NO_DISPLAY) << "no surfaceless EGL display (libegl-mesa0)";
        ASSERT_EQ(eglInitialize(display_, nullptr, nullptr), EGL_TRUE);
        // EGL creates OpenGL ES contexts unless told otherwise, so desktop GL must be bound before
        // eglCreateContext.
        ASSERT_EQ(eglBindAPI(EGL_OPENGL_API), EGL_TRUE);
        context_ = eglCreateContext(display_, nullptr, EGL_NO_CONTEXT, nullptr);
        ASSERT_NE(context_, EGL_NO_CONTEXT) << "no desktop GL context";
        // There is no surface to draw on; the test only needs a current context in which to create
        // textures.
        ASSERT_EQ(eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, context_), EGL_TRUE);
        const char* missing = gl_.Load(
            [](const char* name) { return reinterpret_cast<void*>(eglGetProcAddress(name)); });
        ASSERT_EQ(missing, nullptr) << "the context lacks " << missing;
    }
    void TearDown() override {
        // SetUp may have stopped anywhere, so each handle is released only if it was obtained.
        if (context_ != EGL_NO_CONTEXT) {
            // Made not current first, because EGL puts off destroying a context that is still
            // current.
            eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
            eglDestroyContext(display_, context_);
        }
        if (display_ != EGL_NO_DISPLAY) {
            eglTerminate(display_);
        }
        // Drops the thread's EGL state, the API bound in SetUp included, so nothing carries over
        // to later tests.
        eglReleaseThread();
    }

    EGLDisplay display_ = EGL_NO_DISPLAY;
    EGLContext context_ = EGL_NO_CONTEXT;
    GlFunctions gl_;
};

TEST_F(HeadlessGlTextureSet, UploadsKeepsAndDeletesThePicturesOfOneContext) {
    GlTextureSet textures("gl_loader_test");
    // The set works through this table, so it is handed over, loaded, before the first Create.
    textures.Use(gl_);
    // Four bytes for each pixel of a 3 by 2 picture: 24 bytes, all 0x80.
    const std::vector<unsigned char> rgba(4 * 3 * 2, 0x80);

    // Nothing to upload: no texture, and nothing kept.
    EXPECT_EQ(textures.Create(nullptr, 3, 2), nullptr) << "a picture without pixels was uploaded";
    EXPECT_EQ(textures.Create(rgba.data(), 0, 2), nullptr) << "a picture of no width was uploaded";
    EXPECT_EQ(textures.Create(rgba.data(), 3, -1), nullptr) << "a negative height was uploaded";
    EXPECT_EQ(textures.Size(), 0u);

    // The same pixels twice on purpose: the set must give each call its own texture, not share one
    // for equal content.
    void* first = textures.Create(rgba.data(), 3, 2);
    void* second = textures.Create(rgba.data(), 3, 2);
    ASSERT_NE(first, nullptr) << "a good picture did not upload";
    ASSERT_NE(second, nullptr);
    EXPECT_NE(first, second) << "two pictures share one texture";
    EXPECT_TRUE(textures.Owns(first));
    EXPECT_EQ(textures.Size(), 2u);
    EXPECT_EQ(gl_.glGetError(), static_cast<GLenum>(GL_NO_ERROR));

    // The address of a local is a non-null handle that the set never gave out, so Destroy must
    // refuse it by looking it up.
    int notOurs = 0;
    EXPECT_FALSE(textures.Destroy(&notOurs)) << "a texture of someone else's was deleted";
    EXPECT_FALSE(textures.Destroy(nullptr));
    EXPECT_TRUE(textures.Destroy(first));
    // The first Destroy must also forget the handle; otherwise the second would find it again.
    EXPECT_FALSE(textures.Destroy(first)) << "a texture was deleted twice";
    EXPECT_FALSE(textures.Owns(first));
    EXPECT_EQ(textures.Live().size(), 1u);

    // One texture is still live, so DeleteAll has work to do, and it runs while the context is
    // current, before TearDown takes it away.
    textures.DeleteAll();
    EXPECT_EQ(textures.Size(), 0u) << "DeleteAll left textures behind";
    EXPECT_EQ(gl_.glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

}  // namespace
