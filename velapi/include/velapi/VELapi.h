#pragma once

// The interface of the content library. The program reaches everything from
// the API object that VELgetAPI returns; the library reaches the program only
// through the Client and ClientInstance objects the program hands over.
//
// The interface is header-only on purpose: every class here is abstract with
// inline bodies, so a module that never links libvelapi.so (it is opened with
// dlopen) still gets the vtables and typeinfo it needs, and dynamic_cast works
// between modules because the classes keep default visibility.
//
// Ownership rules, everywhere in this header:
// - An object the library returns belongs to the caller, who releases it with
//   destroy(1) (destroy(3) for an element of an array the library returned).
// - A pixel block returned by Image::getImage is allocated with new[]; the
//   receiver frees it with delete[] (or VELapi::freeBlock).
// - An array of Image* returned by Instance::textureMesh is allocated with
//   new[]; the receiver destroys each element with destroy(3) and frees the
//   array with delete[] (or VELapi::freeImageArray).
// - Objects the program passes in (clients, vectors, instances) stay the
//   program's; the library never destroys them.
//
// Content coordinates are z-up, lengths in inches.

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <utility>

#define VELAPI_EXPORT __attribute__((visibility("default")))

class QWidget; // opaque here: the widget operations are called with Qt widgets

class VELAPI_EXPORT VELapi {
public:
    // Kinds accepted by createObject.
    enum ObjectKind : int {
        kInstance = 13,
        kInstanceInterface = 14,
        kMassEditInterface = 16,
        kVector = 20,
    };

    // Content types, the value of the metadata "/metadata/content type".
    enum ContentType : int {
        kContent2D = 1,
        kContent25D = 2,
        kContent3D = 3,
        kContent35D = 4,
        kContent3DPlus = 5,
    };

    // Flags of BaseObject::destroy.
    enum DestroyFlag : int {
        kDestroySingle = 1,
        kDestroyArrayElement = 3,
    };

    // Channels of Image::hasChannel and Image::getImage.
    enum Channel : int {
        kChannelColour = 0, // 3 bytes a pixel, R G B
        kChannelAlpha = 1,  // 1 byte a pixel
    };

    // Image::query codes.
    enum ImageQuery : int {
        kQueryOneSided = 3, // non-zero: the faces using this image are seen from the front only
    };

    // Kinds of Client::notify.
    enum NotifyKind : int {
        kNotifyInformation = 1,
        kNotifyWarning = 2,
        kNotifyError = 3,
        kNotifyFatal = 4,
        kNotifyBusyOn = 5,
        kNotifyBusyOff = 6,
    };

    // Units of InstanceInterface::setUnitLabel.
    enum Unit : int {
        kUnitLength = 1, // inches
        kUnitSpeed = 3,  // miles per hour
    };

    class BaseObject;
    class Param;
    class TString;
    class Vector;
    template <typename T> class PrimP;
    class Status;
    class Metadata;
    class Image;
    class GeometryMesh;
    class TextureMesh;
    class Instance;
    class InstanceInterface;
    class MassEditInterface;
    class Client;
    class ClientInstance;

    // A text handed between the program and the library: zero-terminated text
    // and a flag (1 for every text the program hands over). The text stays
    // owned by whoever handed it over and lives as long as that object.
    struct TextEntry {
        const char* text = nullptr;
        std::uint8_t flag = 0;
    };

    // Plain text carried by value across the border.
    class TString {
    public:
        TString() = default;
        TString(const char* text) : text_(text ? text : "") {} // NOLINT: implicit on purpose
        TString(std::string text) : text_(std::move(text)) {}  // NOLINT
        [[nodiscard]] const char* c_str() const { return text_.c_str(); }
        [[nodiscard]] const std::string& str() const { return text_; }
        [[nodiscard]] bool empty() const { return text_.empty(); }

    private:
        std::string text_;
    };

    // Base of every object the library hands out. Destructors are protected:
    // objects are released through destroy so that the library frees what it
    // allocated.
    class VELAPI_EXPORT BaseObject {
    public:
        virtual void destroy(int flag = kDestroySingle) = 0;
        // The kind this object was made as (ObjectKind for created objects, 0 otherwise).
        [[nodiscard]] virtual int objectKind() const = 0;

    protected:
        virtual ~BaseObject() = default;
    };

    // A named value. Parameters returned by Instance::getParam are live: setting
    // one changes the instance it came from (then tell the instance with
    // Instance::parameterChanged). A Param must not outlive its instance.
    class VELAPI_EXPORT Param : public BaseObject {
    public:
        [[nodiscard]] virtual const char* name() const = 0;
        // 0 when the names are equal (as strcmp).
        [[nodiscard]] virtual int compareName(const char* other) const = 0;
        // An independent copy owned by the caller; narrow it with dynamic_cast.
        [[nodiscard]] virtual Param* clone() const = 0;
    };

    // A 3D point or direction in content coordinates.
    class VELAPI_EXPORT Vector : public Param {
    public:
        virtual void set(double x, double y, double z) = 0;
        [[nodiscard]] virtual double x() const = 0;
        [[nodiscard]] virtual double y() const = 0;
        [[nodiscard]] virtual double z() const = 0;
        virtual void setX(double v) = 0;
        virtual void setY(double v) = 0;
        virtual void setZ(double v) = 0;
    };

    // A parameter of a plain type (int or double).
    template <typename T> class VELAPI_EXPORT PrimP : public Param {
    public:
        [[nodiscard]] virtual T value() const = 0;
        // Stores the value, clamped to [minimum, maximum]; no callback is made
        // here (the writer calls Instance::parameterChanged when done).
        virtual void setValue(T value) = 0;
        [[nodiscard]] virtual T minimum() const = 0;
        [[nodiscard]] virtual T maximum() const = 0;
        // Unit of the value (Unit), 0 for none.
        [[nodiscard]] virtual int unit() const = 0;
        // Shorter names used by the call sites.
        [[nodiscard]] T get() const { return value(); }
        void set(T v) { setValue(v); }
    };

    // Whether an instance can be rendered, and why not.
    class VELAPI_EXPORT Status : public BaseObject {
    public:
        [[nodiscard]] virtual bool isValid() const = 0;
        [[nodiscard]] virtual TString message() const = 0;
    };

    // Facts about the content that are not parameters: "/metadata/content type"
    // (PrimP<int>, ContentType), "/metadata/real height" (PrimP<double>,
    // inches), "/metadata/view count" and "/metadata/frame count" (PrimP<int>).
    // The content's name is Instance::description.
    class VELAPI_EXPORT Metadata : public BaseObject {
    public:
        // A new Param owned by the caller, or null when there is no such entry.
        // flag is 1 (reserved).
        [[nodiscard]] virtual Param* getParam(const char* name, int flag) const = 0;
    };

    // One picture of the content: colour and alpha channels.
    // Thread-safe: any thread may call getImage; decoded pictures are cached
    // process-wide, so repeated requests do not decode again.
    class VELAPI_EXPORT Image : public BaseObject {
    public:
        [[nodiscard]] virtual bool hasChannel(int channel) const = 0;
        // pixels: out, a new block (delete[]) of width x height pixels, rows top
        // to bottom, 3 bytes a pixel for kChannelColour, 1 for kChannelAlpha.
        // format and flags: 1 (reserved). width and height: in, the largest
        // size wanted: the picture is scaled down to fit inside it keeping its
        // aspect, never up (0, or 0 for both, means no limit: the full size);
        // out, the size delivered. Returns false (pixels null, sizes 0) when the
        // channel is missing or the picture cannot be read.
        [[nodiscard]] virtual bool getImage(unsigned char*& pixels, int format, int channel,
                                            int flags, int& width, int& height) const = 0;
        // kQueryOneSided: non-zero when faces using this image are one-sided.
        [[nodiscard]] virtual int query(int what) const = 0;
        // Full size of a channel without decoding or copying the picture;
        // false (sizes 0) when the channel is missing.
        [[nodiscard]] virtual bool imageSize(int channel, int& width, int& height) const = 0;
    };

    // Triangles in content coordinates.
    class VELAPI_EXPORT GeometryMesh : public BaseObject {
    public:
        [[nodiscard]] virtual int faceCount() const = 0;
        [[nodiscard]] virtual int vertexCount() const = 0;
        // vertexCount x 3 doubles (x, y, z).
        [[nodiscard]] virtual const double* vertices() const = 0;
        // faceCount x 6 ints: three vertex indices, then the face's image
        // index and two zeros.
        [[nodiscard]] virtual const int* faces() const = 0;
        // vertexCount x 3 bytes (R G B): the colour each vertex multiplies its
        // face's picture by (the content's own colours with its shading baked
        // in); null when the content has none and draws its pictures as they are.
        [[nodiscard]] virtual const unsigned char* vertexColours() const { return nullptr; }
    };

    // Texture coordinates of a GeometryMesh fetched for the same view vector.
    class VELAPI_EXPORT TextureMesh : public BaseObject {
    public:
        [[nodiscard]] virtual int coordCount() const = 0;
        [[nodiscard]] virtual int faceCount() const = 0;
        // coordCount x 2 doubles (u, v); v = 0 is the top row of the picture.
        [[nodiscard]] virtual const double* texCoords() const = 0;
        // faceCount x 4 ints: three texture-coordinate indices, image index.
        [[nodiscard]] virtual const int* faceRecords() const = 0;
    };

    // What the program implements for each instance it owns; the library calls
    // it on the thread that is calling the library for that instance.
    class VELAPI_EXPORT ClientInstance {
    public:
        virtual ~ClientInstance() = default;
        [[nodiscard]] virtual Instance* getInstance() = 0;
        // The name the program gives the item, and a flag (1: the name is set).
        [[nodiscard]] virtual TextEntry getName() = 0;
        // The camera the item is being looked at with (eye, target, up), sent
        // when the library wants to know; the program may ignore it.
        virtual void viewChanged(double eyeX, double eyeY, double eyeZ, double targetX,
                                 double targetY, double targetZ, double upX, double upY,
                                 double upZ) = 0;
        // The animation step the item should show (frames of 3.5D content).
        [[nodiscard]] virtual int getStepValue() = 0;
        // True when the item is the one the user is working on.
        [[nodiscard]] virtual bool isCurrent() = 0;
        // Called after content is loaded into the instance (firstAssignment
        // true, params all parameters) and after Instance::parameterChanged
        // (firstAssignment false, params the changed ones). params and its
        // elements belong to the library and live only during the call.
        virtual void parametersChanged(bool firstAssignment, Param** params, int count) = 0;
        // The instance's validity changed (1 valid, 0 not).
        virtual void statusChanged(int status) = 0;
    };

    // A content item: content file, parameters, views.
    // Not thread-safe: one thread at a time per instance (the program renders
    // from a clone). Images handed out stay usable from any thread.
    class VELAPI_EXPORT Instance : public Param {
    public:
        // Independent copy of content and parameter values, without a client.
        [[nodiscard]] Param* clone() const override = 0;

        // Record at the stream's current position: text, one value per line
        // (the content file path and every parameter value). read loads the
        // content file named in the record (or a file of the same name in the
        // client's content folders) and makes no client callback; false when
        // the record is damaged or the content cannot be loaded. The whole
        // record is consumed either way, unless it is damaged.
        [[nodiscard]] virtual bool write(std::ostream& out) const = 0;
        [[nodiscard]] virtual bool read(std::istream& in) = 0;
        // As read, telling the two failures apart: kReadDamaged (the record
        // cannot be parsed; the instance is unchanged) and kReadContentMissing
        // (the record was consumed and is kept, so write gives it back
        // unchanged, but its content file cannot be found).
        enum ReadResult : int { kReadDone = 0, kReadDamaged = -1, kReadContentMissing = 1 };
        [[nodiscard]] virtual int readRecord(std::istream& in) {
            return read(in) ? kReadDone : kReadDamaged;
        }

        // The content's name ("" without content).
        [[nodiscard]] virtual TString description() const = 0;
        // Path of the content file ("" without content).
        [[nodiscard]] virtual TString contentFile() const = 0;
        // Loads a content file; the client (if any) is told with
        // parametersChanged(true, ...). False (and nothing changed) on failure.
        [[nodiscard]] virtual bool loadContent(const char* path) = 0;

        // A live parameter by name, or null. Release with destroy(1).
        [[nodiscard]] virtual Param* getParam(const char* name) = 0;
        [[nodiscard]] virtual int parameterCount() const = 0;
        // The i-th parameter (live, release with destroy(1)), or null.
        [[nodiscard]] virtual Param* parameterAt(int index) = 0;
        // Tell the instance (and through it its client) that a parameter was written.
        virtual void parameterChanged(const char* name) = 0;

        // Attaches the program's object for this instance; null detaches.
        virtual bool attachClient(ClientInstance* client) = 0;
        [[nodiscard]] virtual ClientInstance* client() const = 0;

        // New objects owned by the caller (destroy(1)).
        [[nodiscard]] virtual Status* status() const = 0;
        [[nodiscard]] virtual Metadata* metadata() const = 0;

        // Geometry seen from view (content coordinates; the camera or, for
        // shadows of image-set content, the light). lod: 0 (finest).
        // Null without content.
        [[nodiscard]] virtual GeometryMesh* geometryMesh(int lod, const Vector* view) = 0;
        // Texture coordinates and pictures for the same view. On success
        // imageCount, images (new[] array of new objects) and mesh are set.
        [[nodiscard]] virtual bool textureMesh(const Vector* view, int& imageCount, Image**& images,
                                               TextureMesh*& mesh) = 0;
        // The picture seen from view (image-set content: the nearest view; 3D+:
        // its first texture). Null without content.
        [[nodiscard]] virtual Image* viewImage(const Vector* view) = 0;
    };

    // The parameter panel of one instance, built into a container widget.
    // User-interface thread only.
    class VELAPI_EXPORT InstanceInterface : public BaseObject {
    public:
        // Label shown after values of the given unit, and the factor by which
        // values are multiplied for display.
        virtual void setUnitLabel(int unit, const char* label, double factor) = 0;
        // The instance whose parameters the panel shows (not owned; null: none).
        virtual void bindInstance(Instance* instance) = 0;
        // Modes of buildControls.
        enum ControlsMode : int {
            kControlsChooser = 1, // the item chooser: the content folders' items with thumbnails
            kControlsPanel = 2,   // the parameter panel
        };
        // Builds the controls as one child widget of container. kControlsPanel:
        // a vertical panel whose edits write the bound instance and call its
        // parameterChanged. kControlsChooser: a list of the client's content
        // items with thumbnails; picking one loads it into the bound instance
        // (its client hears parametersChanged(true, ...)). False without a
        // container or an instance.
        [[nodiscard]] virtual bool buildControls(QWidget* container, int mode) = 0;
        virtual void removeControls() = 0;
    };

    // Edits the parameters of many instances at once. User-interface thread only.
    class VELAPI_EXPORT MassEditInterface : public BaseObject {
    public:
        virtual void addInstance(Instance* instance) = 0; // not owned
        virtual void clearInstances() = 0;
        [[nodiscard]] virtual int instanceCount() const = 0;
        // Runs the modal dialog (parent may be null; flags 0); returns 1 when
        // the user applied changes, 0 otherwise.
        virtual int run(QWidget* parent, int flags) = 0;
    };

    // What the program implements once for the whole library.
    class VELAPI_EXPORT Client {
    public:
        virtual ~Client() = default;
        // Which application is asking (product name, version, notice).
        [[nodiscard]] virtual TString applicationDescription() = 0;
        [[nodiscard]] virtual const VELapi* api() = 0;
        // Whether the library may be used; the program answers true.
        [[nodiscard]] virtual bool mayUseLibrary() = 0;
        // The content folders. showBusy true: the program shows the wait
        // cursor, count is set and an array of count entries is returned
        // (owned by the client); false: the cursor is put back, null returned.
        [[nodiscard]] virtual const TextEntry* contentFolders(bool showBusy, int& count) = 0;
        // The program folder, ending with a separator.
        [[nodiscard]] virtual TextEntry programFolder() = 0;
        // Screen area of kind 1, 2 or other; (0, 0, 0, 0) when not known.
        virtual void queryArea(int kind, std::int32_t& a, std::int32_t& b, std::int32_t& c,
                               std::int32_t& d) = 0;
        // Message or busy notification (NotifyKind); true only when ask is
        // true and the user answered yes.
        virtual bool notify(int kind, bool ask, const TString& caption, const TString& text) = 0;
        // Object creation on behalf of the library; the program forwards it
        // unchanged to VELapi::createObject.
        [[nodiscard]] virtual BaseObject* createObject(int kind) = 0;
    };

    virtual ~VELapi() = default;

    // A new object of kind kInstance (an Instance without content),
    // kInstanceInterface, kMassEditInterface or kVector, or null for other kinds.
    // Thread-safe.
    [[nodiscard]] virtual BaseObject* createObject(int kind) const = 0;
    // Registers the program's client (not owned; null unregisters).
    virtual void setClient(Client* client) = 0;
    [[nodiscard]] virtual Client* client() const = 0;
    // 1 before a project file is read, 2 after.
    virtual void projectPhase(int phase) = 0;
    // Lets the user choose a content file from the content folders; true and
    // the path when one was chosen. User-interface thread only.
    [[nodiscard]] virtual bool chooseItem(QWidget* parent, TString& path) = 0;
    // Content files (.vel) in the content folders the client names, sorted:
    // fills up to capacity entries of paths (may be null) and returns how many
    // there are.
    [[nodiscard]] virtual int listItems(TString* paths, int capacity) const = 0;

    // Release helpers for blocks and arrays the library hands out.
    static void freeBlock(unsigned char* block) { delete[] block; }
    static void freeImageArray(Image** images, int count) {
        if (!images)
            return;
        for (int i = 0; i < count; ++i)
            if (images[i])
                images[i]->destroy(kDestroyArrayElement);
        delete[] images;
    }

    // Holds a library object in a std::unique_ptr that releases it with
    // destroy(1), so ownership of what the library hands out is visible.
    struct Destroy {
        void operator()(BaseObject* object) const {
            if (object)
                object->destroy(kDestroySingle);
        }
    };
    template <typename T> using Held = std::unique_ptr<T, Destroy>;
};

// The library's entry point, looked up with dlsym. version: 0. Returns a new
// API object owned by the caller (delete it after every object made through
// it has been destroyed), or null.
extern "C" VELAPI_EXPORT VELapi* VELgetAPI(int version);
using VELgetAPIFunction = VELapi* (*)(int version);
