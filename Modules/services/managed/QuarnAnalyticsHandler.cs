using System;
using System.Runtime.CompilerServices;

namespace QuarnEngine.Analytics
{
    // The handle on the analytics service: it holds one reference on the service while
    // it lives; without a service every send answers 1 (not initialised).
    public partial class QuarnAnalyticsHandler : IDisposable
    {
        internal IntPtr m_Ptr;

        public QuarnAnalyticsHandler()
        {
            InternalCreate();
        }

        ~QuarnAnalyticsHandler()
        {
            InternalDestroy();
        }

        public void Dispose()
        {
            InternalDestroy();
            GC.SuppressFinalize(this);
        }

        public bool IsInitialized()
        {
            return m_Ptr != IntPtr.Zero;
        }

        [MethodImpl(MethodImplOptions.InternalCall)] extern void InternalCreate();
        [MethodImpl(MethodImplOptions.InternalCall)] internal extern void InternalDestroy();





        [MethodImpl(MethodImplOptions.InternalCall)] public extern int ResumeInitialization();
        [MethodImpl(MethodImplOptions.InternalCall)] public extern int FlushEvents();
        [MethodImpl(MethodImplOptions.InternalCall)] public extern int SetUserGender(int gender);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern int SetUserBirthYear(int year);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern int SendCustomEvent(CustomEventData eventData);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern int SetUserId(string userId);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern int SendCustomEventName(string customEventName);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern int Transaction(string productId, double amount, string currency);

        public int Transaction(string productId, double amount, string currency, string receiptPurchaseData, string signature,
            bool usingIAPService)
        {
            return InternalTransaction(productId, amount, currency, receiptPurchaseData, signature, usingIAPService);
        }

        [MethodImpl(MethodImplOptions.InternalCall)]
        extern int InternalTransaction(string productId, double amount, string currency, string receiptPurchaseData, string signature,
            bool usingIAPService);
    }
}
