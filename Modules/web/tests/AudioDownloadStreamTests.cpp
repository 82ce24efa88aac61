/*
 * Takes one reference-counted stream through a short transfer and checks the size it reports at
 * each stage. Until completion the expected size is the larger of the announced and received
 * lengths: 100 against 30 gives 100, and 10 against 30 gives 30.
 */
#include "Modules/web/AudioDownloadStream.h"

#include <gtest/gtest.h>

#include <cstdint>

TEST(AudioDownloadStream, SizeIsTheAnnouncedLengthUntilTheDownloadIsDone)
{
    AudioDownloadStream* stream = AudioDownloadStream::Create();
    EXPECT_EQ(1, stream->GetReferenceCount());
    stream->ReceiveContentLength(100);
    const uint8_t bytes[30] = {1, 2, 3};
    ASSERT_TRUE(stream->ReceiveData(bytes, sizeof(bytes)));
    EXPECT_FALSE(stream->IsDone());
    stream->Lock();
    EXPECT_EQ(100u, stream->GetSize());
    EXPECT_EQ(30u, stream->GetAvailable());
    EXPECT_EQ(3, stream->GetData()[2]);
    stream->Unlock();
    // Without an announced length the size is what has arrived.
    stream->ReceiveContentLength(0);
    EXPECT_EQ(30u, stream->GetSize());
    stream->ReceiveContentLength(10);
    EXPECT_EQ(30u, stream->GetSize());

    stream->ReceiveContentLength(100);
    stream->CompleteContent();
    EXPECT_TRUE(stream->IsDone());
    EXPECT_EQ(30u, stream->GetSize()); // it ended short of the announcement
    // Completion closes the stream to input: even one more byte is refused and the 30 stay.
    EXPECT_FALSE(stream->ReceiveData(bytes, 1));
    EXPECT_EQ(30u, stream->GetAvailable());

    stream->AddRef();
    EXPECT_EQ(2, stream->GetReferenceCount());
    stream->Release();
    // Balances the reference that Create handed out.
    stream->Release();
}

